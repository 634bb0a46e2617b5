// The e-mail drafts panel: the staged drafts of one conversation, their local edits with a live preview,
// and sending or discarding them.
import { useCallback, useEffect, useRef, useState } from "react";
import { useSessionEnd } from "../shared/useSessionSignal";
import { emailDraftCancel, emailDraftList, emailDraftRenderPreview, emailDraftSend } from "../client/directRequests";
import { getAccessToken } from "../shared/session";
import {
  editOf,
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
import wooshUrl from "./emailDrafts/woosh.wav";

export type { DraftEdit, EmailDraft };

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

function playWoosh(): Promise<unknown> {
  const audio = new Audio(wooshUrl);
  audio.volume = 0.5;
  return audio.play();
}

const defaultServices: EmailDraftServices = {
  list: emailDraftList,
  send: emailDraftSend,
  cancel: emailDraftCancel,
  renderPreview: emailDraftRenderPreview,
  playSendSound: playWoosh,
};

// The access token is the shared session's unless a test gives its own.
export type EmailDraftsOptions = { accessToken?: () => string | null; services?: Partial<EmailDraftServices> };

export type EmailDraftsHook = {
  state: EmailComposerState;
  openForConversation: (conversationId: string) => Promise<void>;
  refreshForIncomingDraft: (conversationId: string, knownDrafts?: number) => Promise<void>;
  loadDrafts: (conversationId: string) => Promise<void>;
  setActiveIndex: (index: number) => void;
  next: () => void;
  prev: () => void;
  editField: (draftId: string, field: string, value: string) => void;
  send: (draftId: string) => Promise<void>;
  discard: (draftId: string) => Promise<void>;
  reset: () => void;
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

function isShowing(state: EmailComposerState): boolean {
  return state.status === "open" || state.status === "sending";
}

export function useEmailDrafts(options: EmailDraftsOptions = {}): EmailDraftsHook {
  const [state, setState] = useState<EmailComposerState>(closedComposer);
  // The state as last set, for the asynchronous steps that read it between renders.
  const stateRef = useRef(state);
  const optionsRef = useRef(options);
  const conversationRef = useRef<string | null>(null);
  const pollGeneration = useRef(0);
  const pollTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // One preview timer per draft: typing in a second draft must not swallow the first one's preview.
  const previewTimers = useRef(new Map<string, ReturnType<typeof setTimeout>>());

  useEffect(() => {
    optionsRef.current = options;
  });

  const services = (): EmailDraftServices => ({ ...defaultServices, ...optionsRef.current.services });
  const currentToken = (): string | null => (optionsRef.current.accessToken ?? getAccessToken)();
  const commit = (update: (current: EmailComposerState) => EmailComposerState) => {
    stateRef.current = update(stateRef.current);
    setState(stateRef.current);
  };
  const clearPoll = () => {
    if (pollTimer.current !== null) clearTimeout(pollTimer.current);
    pollTimer.current = null;
  };
  const clearPreviews = () => {
    for (const timer of previewTimers.current.values()) clearTimeout(timer);
    previewTimers.current.clear();
  };

  const loadDrafts = useCallback(async (conversationId: string) => {
    const token = currentToken();
    if (!token) return;
    conversationRef.current = conversationId;
    commit((current) => ({ ...current, status: "loading", error: "" }));
    try {
      const drafts = stagedDrafts(await services().list(token, conversationId));
      if (conversationRef.current !== conversationId) return;
      if (drafts.length === 0) {
        commit(() => ({ ...closedComposer, status: "unavailable" }));
        return;
      }
      commit((current) => ({
        status: "open",
        drafts,
        activeIndex: clampIndex(current.activeIndex, drafts.length),
        edits: freshEdits(drafts),
        error: "",
      }));
    } catch (error) {
      if (conversationRef.current !== conversationId) return;
      commit(() => ({ ...closedComposer, status: "unavailable", error: loadErrorText(error) }));
    }
  }, []);

  const refreshForIncomingDraft = useCallback(async (conversationId: string, knownDrafts = 0) => {
    const token = currentToken();
    if (!token) return;
    const generation = ++pollGeneration.current;
    clearPoll();
    conversationRef.current = conversationId;
    if (!isShowing(stateRef.current)) commit((current) => ({ ...current, status: "loading", error: "" }));

    const current = () => pollGeneration.current === generation && conversationRef.current === conversationId;
    const retryLater = (attempt: number) =>
      new Promise<void>((resolve) => {
        pollTimer.current = setTimeout(() => {
          pollTimer.current = null;
          resolve(attempt_(attempt + 1));
        }, pollIntervalMs);
      });
    const attempt_ = async (attempt: number): Promise<void> => {
      if (!current()) return;
      let drafts: EmailDraft[];
      try {
        drafts = stagedDrafts(await services().list(token, conversationId));
      } catch (error) {
        if (!current()) return;
        if (attempt < pollAttempts) return retryLater(attempt);
        if (!isShowing(stateRef.current)) {
          commit(() => ({ ...closedComposer, status: "unavailable", error: loadErrorText(error) }));
        }
        return;
      }
      if (!current()) return;
      if (drafts.length <= knownDrafts && attempt < pollAttempts) return retryLater(attempt);
      if (drafts.length === 0) {
        if (!isShowing(stateRef.current)) commit(() => ({ ...closedComposer, status: "unavailable" }));
        return;
      }
      commit((state) => ({
        status: state.status === "sending" ? "sending" : "open",
        drafts,
        activeIndex: clampIndex(state.activeIndex, drafts.length),
        edits: freshEdits(drafts, state.edits),
        error: state.error,
      }));
    };
    await attempt_(1);
  }, []);

  const setActiveIndex = useCallback((index: number) => {
    commit((current) => ({ ...current, activeIndex: clampIndex(index, current.drafts.length) }));
  }, []);
  const next = useCallback(() => setActiveIndex(stateRef.current.activeIndex + 1), [setActiveIndex]);
  const prev = useCallback(() => setActiveIndex(stateRef.current.activeIndex - 1), [setActiveIndex]);

  const editField = useCallback((draftId: string, field: string, value: string) => {
    commit((current) => {
      const edit = current.edits[draftId];
      if (!edit) return current;
      return { ...current, edits: { ...current.edits, [draftId]: { ...edit, [field]: value } } };
    });
    const conversationId = conversationRef.current;
    if (!previewFields.includes(field) || !conversationId) return;
    const timers = previewTimers.current;
    const pending = timers.get(draftId);
    if (pending !== undefined) clearTimeout(pending);
    timers.set(
      draftId,
      setTimeout(() => {
        timers.delete(draftId);
        const token = currentToken();
        const edit = stateRef.current.edits[draftId];
        if (!token || !edit || conversationRef.current !== conversationId) return;
        services()
          .renderPreview(token, conversationId, draftId, messageOf(edit))
          .then((answer) => {
            const html = (answer as { renderedPreviewHtml?: unknown } | undefined)?.renderedPreviewHtml;
            if (typeof html !== "string") return;
            commit((current) => {
              const shown = current.edits[draftId];
              if (!shown || !current.drafts.some((draft) => draft.id === draftId)) return current;
              return { ...current, edits: { ...current.edits, [draftId]: { ...shown, renderedPreviewHtml: html } } };
            });
          })
          .catch(() => {});
      }, previewDelayMs),
    );
  }, []);

  // A draft resolved on the server leaves the panel; the last one closes it.
  const removeDraft = (draftId: string) => {
    const pending = previewTimers.current.get(draftId);
    if (pending !== undefined) clearTimeout(pending);
    previewTimers.current.delete(draftId);
    commit((current) => {
      const drafts = current.drafts.filter((draft) => draft.id !== draftId);
      if (drafts.length === 0) return closedComposer;
      const edits = { ...current.edits };
      delete edits[draftId];
      return { status: "open", drafts, activeIndex: clampIndex(current.activeIndex, drafts.length), edits, error: "" };
    });
  };

  const send = useCallback(
    async (draftId: string) => {
      const token = currentToken();
      const conversationId = conversationRef.current;
      const edit = stateRef.current.edits[draftId];
      if (!token || !conversationId || !edit) return;
      commit((current) => ({ ...current, status: "sending" }));
      try {
        await services().send(token, conversationId, draftId, messageOf(edit));
      } catch (error) {
        if (isHttpError(error) && error.code === "already_resolved") {
          await loadDrafts(conversationId);
          return;
        }
        commit((current) => ({ ...current, status: "open", error: sendErrorText(error) }));
        return;
      }
      services()
        .playSendSound()
        .catch(() => {});
      removeDraft(draftId);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [loadDrafts],
  );

  // Only a cancel the server accepted removes the draft; a failed one leaves it with the failure shown.
  const discard = useCallback(async (draftId: string) => {
    const token = currentToken();
    const conversationId = conversationRef.current;
    if (!token || !conversationId) return;
    try {
      await services().cancel(token, conversationId, draftId);
    } catch (error) {
      commit((current) => ({ ...current, error: discardErrorText(error) }));
      return;
    }
    removeDraft(draftId);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const reset = useCallback(() => {
    clearPoll();
    clearPreviews();
    pollGeneration.current += 1;
    conversationRef.current = null;
    commit(() => closedComposer);
  }, []);
  // The drafts were the ended session's.
  useSessionEnd(reset);

  useEffect(
    () => () => {
      clearPoll();
      clearPreviews();
    },

    [],
  );

  return {
    state,
    openForConversation: loadDrafts,
    refreshForIncomingDraft,
    loadDrafts,
    setActiveIndex,
    next,
    prev,
    editField,
    send,
    discard,
    reset,
  };
}
