// Unsaved captures of live documents, kept in local storage per path and revision.
const draftPrefix = "korvane.liveHtmlDraft.v1";

export type LiveHtmlDraft = { syncRootHtml: string; savedAt: number };

function draftKey(path: string, revision: unknown): string {
  return `${draftPrefix}:${path}:${String(revision)}`;
}

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function loadLiveHtmlDraft(path: string, revision: unknown): LiveHtmlDraft | null {
  try {
    const store = storage();
    const key = draftKey(path, revision);
    const raw = store?.getItem(key);
    if (raw == null) return null;
    let value: unknown = null;
    try {
      value = JSON.parse(raw);
    } catch {
      value = null;
    }
    const draft = value as Partial<LiveHtmlDraft> | null;
    if (
      draft &&
      typeof draft === "object" &&
      typeof draft.syncRootHtml === "string" &&
      typeof draft.savedAt === "number"
    ) {
      return { syncRootHtml: draft.syncRootHtml, savedAt: draft.savedAt };
    }
    store?.removeItem(key);
    return null;
  } catch {
    return null;
  }
}

export function saveLiveHtmlDraft(path: string, revision: unknown, html: string, now = Date.now()): void {
  try {
    storage()?.setItem(draftKey(path, revision), JSON.stringify({ syncRootHtml: html, savedAt: now }));
  } catch {
    // A full or refused storage only loses the draft.
  }
}

export function clearLiveHtmlDrafts(path: string): void {
  try {
    const store = storage();
    if (!store) return;
    const prefix = `${draftPrefix}:${path}:`;
    const keys: string[] = [];
    for (let index = 0; index < store.length; index += 1) {
      const key = store.key(index);
      if (key?.startsWith(prefix)) keys.push(key);
    }
    for (const key of keys) store.removeItem(key);
  } catch {
    // Nothing to do: a draft left behind is offered again and can be discarded.
  }
}
