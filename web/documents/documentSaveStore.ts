// The revisioned save of an open document, shared by the live HTML document and the slide deck: one
// save in flight with the newest edit saved after it, a stale revision turning the edit into a conflict
// that the user settles by keeping theirs against the latest revision or by loading the latest, and the
// revisions of its own saves recognised when they come back as records.
import { knowledgeDocumentToggleLiveSync, readDocumentByPath } from "../client/wrappers/knowledge";
import { createStore, type Store } from "../shared/store";
import { updateDocumentContent, type ReaderDocument } from "./documentCommands";
import { errorText, isStaleRevisionError, rememberOwnRevision } from "./live/documentSave";

export type DocumentSaveState = {
  revision: string;
  saving: boolean;
  error: string;
  // The edit a stale revision turned away, kept for "Keep mine".
  conflict: string | null;
  savedAt: number | null;
};

export type DocumentSaveHooks = {
  // The document text an edit is saved as against the base revision, or the error that stops its save.
  compose?: (edit: string, baseRevision: string) => string | { error: string };
  onSaved?: (edit: string, written: string, revision: string) => void;
  onFailed?: (failure: unknown) => void;
  onLatest?: (latest: ReaderDocument) => void;
};

// What a record from the host means for the save: its own or the current revision, a foreign one met
// by unsaved edits, or a foreign one now taken.
export type ReceivedRevision = "known" | "conflict" | "taken";

export type DocumentSave = {
  store: Store<DocumentSaveState>;
  setAccessToken(accessToken: string | null): void;
  setHooks(hooks: DocumentSaveHooks): void;
  // Another document in the same view: its revision, and nothing remembered of the last one.
  open(document: { path: string; revision: string }): void;
  receive(revision: string, unsavedEdit: string | null): ReceivedRevision;
  save(edit: string, baseRevision?: string): Promise<void>;
  keepMine(): Promise<void>;
  loadLatest(): Promise<void>;
  // Live sync of the open document; false when the server refused (the error is shown).
  setLiveSync(enabled: boolean): Promise<boolean>;
  showError(message: string): void;
};

export function createDocumentSave(
  document: { path: string; revision: string },
  accessToken: string | null,
  hooks: DocumentSaveHooks = {},
): DocumentSave {
  const store = createStore<DocumentSaveState>(
    { revision: document.revision, saving: false, error: "", conflict: null, savedAt: null },
    { ownedByComponent: true },
  );
  const book = {
    path: document.path,
    accessToken,
    hooks,
    ownRevisions: new Set<string>(),
    inFlight: false,
    // The newest edit asked for while a save was in flight.
    newest: null as string | null,
  };
  const update = (change: Partial<DocumentSaveState>) => store.setState((state) => ({ ...state, ...change }));

  async function save(edit: string, baseRevision?: string): Promise<void> {
    const token = book.accessToken;
    if (!token) return;
    if (book.inFlight) {
      book.newest = edit;
      return;
    }
    const base = baseRevision ?? store.getSnapshot().revision;
    const composed = book.hooks.compose ? book.hooks.compose(edit, base) : edit;
    if (typeof composed !== "string") {
      book.newest = null;
      update({ error: composed.error });
      return;
    }
    book.inFlight = true;
    update({ saving: true, error: "" });
    const path = book.path;
    let succeeded = false;
    try {
      const result = await updateDocumentContent(token, path, composed, base);
      if (book.path !== path) return;
      book.ownRevisions = rememberOwnRevision(book.ownRevisions, result.revision);
      update({ revision: result.revision, savedAt: Date.now(), conflict: null });
      book.hooks.onSaved?.(edit, composed, result.revision);
      succeeded = true;
    } catch (failure) {
      book.hooks.onFailed?.(failure);
      if (isStaleRevisionError(failure)) update({ conflict: edit });
      else update({ error: errorText(failure, "Save failed.") });
    } finally {
      book.inFlight = false;
      update({ saving: false });
      const newer = book.newest;
      book.newest = null;
      if (succeeded && newer !== null && newer !== edit) void save(newer);
    }
  }

  async function keepMine(): Promise<void> {
    const edit = store.getSnapshot().conflict;
    const token = book.accessToken;
    if (edit === null || !token) return;
    try {
      const latest = await readDocumentByPath(token, book.path);
      update({ revision: latest.revision, conflict: null });
      await save(edit, latest.revision);
    } catch (failure) {
      update({ error: errorText(failure, "Failed to resolve conflict.") });
    }
  }

  async function loadLatest(): Promise<void> {
    const token = book.accessToken;
    if (!token) return;
    update({ conflict: null });
    try {
      const latest = await readDocumentByPath(token, book.path);
      update({ revision: latest.revision });
      book.hooks.onLatest?.(latest);
    } catch (failure) {
      update({ error: errorText(failure, "Failed to load latest.") });
    }
  }

  return {
    store,
    setAccessToken(next) {
      book.accessToken = next;
    },
    setHooks(next) {
      book.hooks = next;
    },
    open(next) {
      book.path = next.path;
      book.ownRevisions = new Set();
      update({ revision: next.revision, conflict: null });
    },
    receive(revision, unsavedEdit) {
      if (revision === store.getSnapshot().revision || book.ownRevisions.has(revision)) return "known";
      if (unsavedEdit !== null) {
        update({ conflict: unsavedEdit });
        return "conflict";
      }
      update({ revision });
      return "taken";
    },
    save,
    keepMine,
    loadLatest,
    async setLiveSync(enabled) {
      const token = book.accessToken;
      if (!token) return false;
      try {
        await knowledgeDocumentToggleLiveSync(token, book.path, enabled);
        return true;
      } catch (failure) {
        update({ error: errorText(failure, "Sync toggle failed.") });
        return false;
      }
    },
    showError(message) {
      update({ error: message });
    },
  };
}
