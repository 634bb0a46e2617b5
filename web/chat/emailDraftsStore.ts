// The e-mail drafts panel's state: the staged drafts of one conversation, their local edits with a live
// preview, and the steps that send or discard them. The panel's hook reads it; it clears when the session
// ends.
import { onSessionEnd } from "../shared/session";
import { createStore } from "../shared/store";
import {
  editOf,
  isEdited,
  isHttpError,
  loadErrorText,
  messageOf,
  previewFields,
  discardErrorText,
  sendErrorText,
  stagedDrafts,
  type DraftEdit,
  type DraftMessage,
  type EmailDraft,
} from "./emailDrafts/draftRules";

export type EmailComposerStatus = "closed" | "loading" | "open" | "sending" | "unavailable";

export type EmailComposerState = {
  status: EmailComposerStatus;
  drafts: EmailDraft[];
  activeIndex: number;
  edits: Record<string, DraftEdit>;
  error: string;
};

export type EmailDraftServices = {
  list: (accessToken: string, conversationId: string) => Promise<unknown>;
  send: (accessToken: string, conversationId: string, draftId: string, message: DraftMessage) => Promise<unknown>;
  cancel: (accessToken: string, conversationId: string, draftId: string) => Promise<unknown>;
  renderPreview: (
    accessToken: string,
    conversationId: string,
    draftId: string,
    message: DraftMessage,
  ) => Promise<unknown>;
  playSendSound: () => Promise<unknown>;
};

// What the steps that talk to the server take: the token and the calls.
export type EmailDraftAccess = { accessToken: () => string | null; services: EmailDraftServices };

export type EmailDraftsState = {
  composer: EmailComposerState;
  // The conversation whose drafts are shown or loading; an answer for another one is dropped.
  conversationId: string | null;
  // Counts the incoming-draft polls; a newer poll or a reset makes the older one stop.
  pollGeneration: number;
  // The user's edits by conversation and draft id, so that showing another conversation's drafts loses none.
  keptEdits: Record<string, Record<string, DraftEdit>>;
};

export const closedComposer: EmailComposerState = {
  status: "closed",
  drafts: [],
  activeIndex: 0,
  edits: {},
  error: "",
};

export const pollAttempts = 6;
export const pollIntervalMs = 500;
export const previewDelayMs = 600;

function clampIndex(index: number, count: number): number {
  return Math.max(0, Math.min(index, count - 1));
}

function freshEdits(drafts: EmailDraft[], keep: Record<string, DraftEdit> = {}): Record<string, DraftEdit> {
  return Object.fromEntries(drafts.map((draft) => [draft.id, keep[draft.id] ?? editOf(draft)]));
}

export function isShowing(state: EmailComposerState): boolean {
  return state.status === "open" || state.status === "sending";
}

export const draftSteps = {
  loading: (state: EmailComposerState): EmailComposerState => ({ ...state, status: "loading", error: "" }),
  unavailable: (_state: EmailComposerState, error = ""): EmailComposerState => ({
    ...closedComposer,
    status: "unavailable",
    error,
  }),
  // A fresh load: the server's drafts with the server's text in every edit but those the user kept.
  listed: (
    state: EmailComposerState,
    drafts: EmailDraft[],
    kept: Record<string, DraftEdit> = {},
  ): EmailComposerState => ({
    status: "open",
    drafts,
    activeIndex: clampIndex(state.activeIndex, drafts.length),
    edits: freshEdits(drafts, kept),
    error: "",
  }),
  // A draft arrived while the panel may be in use: edits in progress and a send under way stay.
  polled: (state: EmailComposerState, drafts: EmailDraft[], kept = state.edits): EmailComposerState => ({
    status: state.status === "sending" ? "sending" : "open",
    drafts,
    activeIndex: clampIndex(state.activeIndex, drafts.length),
    edits: freshEdits(drafts, kept),
    error: state.error,
  }),
  indexSet: (state: EmailComposerState, index: number): EmailComposerState => ({
    ...state,
    activeIndex: clampIndex(index, state.drafts.length),
  }),
  edited: (state: EmailComposerState, draftId: string, field: string, value: string): EmailComposerState => {
    const edit = state.edits[draftId];
    if (!edit) return state;
    return { ...state, edits: { ...state.edits, [draftId]: { ...edit, [field]: value } } };
  },
  // A preview for a draft that has left the panel is dropped.
  previewed: (state: EmailComposerState, draftId: string, html: string): EmailComposerState => {
    const shown = state.edits[draftId];
    if (!shown || !state.drafts.some((draft) => draft.id === draftId)) return state;
    return { ...state, edits: { ...state.edits, [draftId]: { ...shown, renderedPreviewHtml: html } } };
  },
  sending: (state: EmailComposerState): EmailComposerState => ({ ...state, status: "sending" }),
  sendFailed: (state: EmailComposerState, error: string): EmailComposerState => ({ ...state, status: "open", error }),
  discardFailed: (state: EmailComposerState, error: string): EmailComposerState => ({ ...state, error }),
  // A draft resolved on the server leaves the panel; the last one closes it.
  removed: (state: EmailComposerState, draftId: string): EmailComposerState => {
    const drafts = state.drafts.filter((draft) => draft.id !== draftId);
    if (drafts.length === 0) return closedComposer;
    const edits = { ...state.edits };
    delete edits[draftId];
    return { status: "open", drafts, activeIndex: clampIndex(state.activeIndex, drafts.length), edits, error: "" };
  },
};

export const emailDraftsStore = createStore<EmailDraftsState>({
  composer: closedComposer,
  conversationId: null,
  pollGeneration: 0,
  keptEdits: {},
});

const composer = () => emailDraftsStore.getSnapshot().composer;
const shownConversation = () => emailDraftsStore.getSnapshot().conversationId;

function apply<A extends unknown[]>(
  step: (state: EmailComposerState, ...args: A) => EmailComposerState,
  ...args: A
): void {
  emailDraftsStore.setState((state) => {
    const next = step(state.composer, ...args);
    return next === state.composer ? state : { ...state, composer: next };
  });
}

function showConversation(conversationId: string | null): void {
  emailDraftsStore.setState((state) =>
    state.conversationId === conversationId ? state : { ...state, conversationId },
  );
}

const keptEditsOf = (conversationId: string) => emailDraftsStore.getSnapshot().keptEdits[conversationId] ?? {};

function setKeptEdits(conversationId: string, kept: Record<string, DraftEdit>): void {
  emailDraftsStore.setState((state) => ({ ...state, keptEdits: { ...state.keptEdits, [conversationId]: kept } }));
}

function keepEdits(conversationId: string, edits: Record<string, DraftEdit>): void {
  setKeptEdits(conversationId, { ...keptEditsOf(conversationId), ...edits });
}

// Edits of drafts the server no longer lists go with them.
function keptEditsFor(conversationId: string, drafts: EmailDraft[]): Record<string, DraftEdit> {
  const kept = keptEditsOf(conversationId);
  const next = Object.fromEntries(drafts.flatMap((d) => (kept[d.id] ? [[d.id, kept[d.id]!]] : [])));
  setKeptEdits(conversationId, next);
  return next;
}

function forgetEdit(conversationId: string, draftId: string): void {
  const kept = { ...keptEditsOf(conversationId) };
  delete kept[draftId];
  setKeptEdits(conversationId, kept);
}

// The open panel holds changes the user has not sent yet.
function hasUnsentEdits(state: EmailComposerState): boolean {
  return isShowing(state) && state.drafts.some((d) => isEdited(d, state.edits[d.id]));
}

let pollTimer: ReturnType<typeof setTimeout> | null = null;
// One preview timer per draft: typing in a second draft must not swallow the first one's preview.
const previewTimers = new Map<string, ReturnType<typeof setTimeout>>();

function clearPreview(draftId: string): void {
  const pending = previewTimers.get(draftId);
  if (pending !== undefined) clearTimeout(pending);
  previewTimers.delete(draftId);
}

// Stops the poll and the pending previews; the state stays.
export function stopDraftTimers(): void {
  if (pollTimer !== null) clearTimeout(pollTimer);
  pollTimer = null;
  for (const timer of previewTimers.values()) clearTimeout(timer);
  previewTimers.clear();
}

export async function loadDrafts(access: EmailDraftAccess, conversationId: string): Promise<void> {
  const token = access.accessToken();
  if (!token) return;
  showConversation(conversationId);
  apply(draftSteps.loading);
  try {
    const drafts = stagedDrafts(await access.services.list(token, conversationId));
    if (shownConversation() !== conversationId) return;
    if (drafts.length === 0) apply(draftSteps.unavailable);
    else apply(draftSteps.listed, drafts, keptEditsFor(conversationId, drafts));
  } catch (error) {
    if (shownConversation() !== conversationId) return;
    apply(draftSteps.unavailable, loadErrorText(error));
  }
}

// After the assistant staged a draft the server may list it a moment later: ask again a few times until
// there are more than the panel knew of.
export async function refreshForIncomingDraft(
  access: EmailDraftAccess,
  conversationId: string,
  knownDrafts = 0,
): Promise<void> {
  const token = access.accessToken();
  if (!token) return;
  const switching = shownConversation() !== conversationId;
  // Another conversation's draft waits for its chat while the user works on this panel.
  if (switching && (hasUnsentEdits(composer()) || composer().status === "sending")) return;
  emailDraftsStore.setState((state) => ({ ...state, pollGeneration: state.pollGeneration + 1, conversationId }));
  const generation = emailDraftsStore.getSnapshot().pollGeneration;
  if (pollTimer !== null) clearTimeout(pollTimer);
  pollTimer = null;
  // The panel shows one conversation's drafts: another's never stay on screen under this one's id.
  if (switching || !isShowing(composer())) apply(draftSteps.loading);

  const current = () => {
    const state = emailDraftsStore.getSnapshot();
    return state.pollGeneration === generation && state.conversationId === conversationId;
  };
  const retryLater = (attempt: number) =>
    new Promise<void>((resolve) => {
      pollTimer = setTimeout(() => {
        pollTimer = null;
        resolve(tryOnce(attempt + 1));
      }, pollIntervalMs);
    });
  const tryOnce = async (attempt: number): Promise<void> => {
    if (!current()) return;
    let drafts: EmailDraft[];
    try {
      drafts = stagedDrafts(await access.services.list(token, conversationId));
    } catch (error) {
      if (!current()) return;
      if (attempt < pollAttempts) return retryLater(attempt);
      if (!isShowing(composer())) apply(draftSteps.unavailable, loadErrorText(error));
      return;
    }
    if (!current()) return;
    if (drafts.length <= knownDrafts && attempt < pollAttempts) return retryLater(attempt);
    if (drafts.length === 0) {
      if (!isShowing(composer())) apply(draftSteps.unavailable);
      return;
    }
    apply(draftSteps.polled, drafts, {
      ...keptEditsFor(conversationId, drafts),
      ...(switching ? {} : composer().edits),
    });
  };
  await tryOnce(1);
}

export function setActiveDraftIndex(index: number): void {
  apply(draftSteps.indexSet, index);
}

export function editDraftField(access: EmailDraftAccess, draftId: string, field: string, value: string): void {
  apply(draftSteps.edited, draftId, field, value);
  const conversationId = shownConversation();
  const edit = composer().edits[draftId];
  if (conversationId && edit) keepEdits(conversationId, { [draftId]: edit });
  if (!previewFields.includes(field) || !conversationId) return;
  clearPreview(draftId);
  previewTimers.set(
    draftId,
    setTimeout(() => {
      previewTimers.delete(draftId);
      const token = access.accessToken();
      const edit = composer().edits[draftId];
      if (!token || !edit || shownConversation() !== conversationId) return;
      access.services
        .renderPreview(token, conversationId, draftId, messageOf(edit))
        .then((answer) => {
          const html = (answer as { renderedPreviewHtml?: unknown } | undefined)?.renderedPreviewHtml;
          if (typeof html !== "string") return;
          apply(draftSteps.previewed, draftId, html);
          const shown = composer().edits[draftId];
          if (shown && shownConversation() === conversationId) keepEdits(conversationId, { [draftId]: shown });
        })
        .catch(() => {});
    }, previewDelayMs),
  );
}

function removeDraft(conversationId: string, draftId: string): void {
  clearPreview(draftId);
  forgetEdit(conversationId, draftId);
  apply(draftSteps.removed, draftId);
}

export async function sendDraft(access: EmailDraftAccess, draftId: string): Promise<void> {
  const token = access.accessToken();
  const conversationId = shownConversation();
  const edit = composer().edits[draftId];
  if (!token || !conversationId || !edit) return;
  apply(draftSteps.sending);
  try {
    await access.services.send(token, conversationId, draftId, messageOf(edit));
  } catch (error) {
    if (isHttpError(error) && error.code === "already_resolved") {
      await loadDrafts(access, conversationId);
      return;
    }
    apply(draftSteps.sendFailed, sendErrorText(error));
    return;
  }
  access.services.playSendSound().catch(() => {});
  removeDraft(conversationId, draftId);
}

// Only a cancel the server accepted removes the draft; a failed one leaves it with the failure shown.
export async function discardDraft(access: EmailDraftAccess, draftId: string): Promise<void> {
  const token = access.accessToken();
  const conversationId = shownConversation();
  if (!token || !conversationId) return;
  try {
    await access.services.cancel(token, conversationId, draftId);
  } catch (error) {
    apply(draftSteps.discardFailed, discardErrorText(error));
    return;
  }
  removeDraft(conversationId, draftId);
}

// Closing the panel keeps the user's edits for the next time it shows their drafts.
export function resetEmailDrafts(): void {
  stopDraftTimers();
  emailDraftsStore.setState((state) => ({
    ...state,
    composer: closedComposer,
    conversationId: null,
    pollGeneration: state.pollGeneration + 1,
  }));
}

// The drafts and the edits were the ended session's.
onSessionEnd(() => {
  resetEmailDrafts();
  emailDraftsStore.setState((state) => ({ ...state, keptEdits: {} }));
});
