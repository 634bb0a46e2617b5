// The e-mail drafts panel as the page uses it: emailDraftsStore read through a hook, with the steps bound
// to the server calls (and the token) the hook was given.
import { useCallback, useEffect, useMemo, useRef } from "react";
import { emailDraftCancel, emailDraftList, emailDraftRenderPreview, emailDraftSend } from "../client/directRequests";
import { getAccessToken } from "../shared/session";
import { useStore } from "../shared/useStore";
import type { DraftEdit, EmailDraft } from "./emailDrafts/draftRules";
import wooshUrl from "./emailDrafts/woosh.wav";
import {
  discardDraft,
  editDraftField,
  emailDraftsStore,
  loadDrafts as loadDraftsStep,
  refreshForIncomingDraft as refreshStep,
  resetEmailDrafts,
  sendDraft,
  setActiveDraftIndex,
  stopDraftTimers,
  type EmailComposerState,
  type EmailDraftAccess,
  type EmailDraftServices,
  type EmailDraftsState,
} from "./emailDraftsStore";

export type { DraftEdit, EmailDraft };
export type { EmailComposerState, EmailComposerStatus, EmailDraftServices } from "./emailDraftsStore";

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

const selectComposer = (state: EmailDraftsState) => state.composer;
const activeIndex = () => emailDraftsStore.getSnapshot().composer.activeIndex;

export function useEmailDrafts(options: EmailDraftsOptions = {}): EmailDraftsHook {
  const state = useStore(emailDraftsStore, selectComposer);
  const optionsRef = useRef(options);
  useEffect(() => {
    optionsRef.current = options;
  });

  // Read when a step runs, so the steps stay the same functions across renders.
  const access = useMemo<EmailDraftAccess>(
    () => ({
      accessToken: () => (optionsRef.current.accessToken ?? getAccessToken)(),
      get services() {
        return { ...defaultServices, ...optionsRef.current.services };
      },
    }),
    [],
  );

  const loadDrafts = useCallback((conversationId: string) => loadDraftsStep(access, conversationId), [access]);
  const refreshForIncomingDraft = useCallback(
    (conversationId: string, knownDrafts?: number) => refreshStep(access, conversationId, knownDrafts),
    [access],
  );
  const next = useCallback(() => setActiveDraftIndex(activeIndex() + 1), []);
  const prev = useCallback(() => setActiveDraftIndex(activeIndex() - 1), []);
  const editField = useCallback(
    (draftId: string, field: string, value: string) => editDraftField(access, draftId, field, value),
    [access],
  );
  const send = useCallback((draftId: string) => sendDraft(access, draftId), [access]);
  const discard = useCallback((draftId: string) => discardDraft(access, draftId), [access]);

  // The poll and the pending previews end with the panel's owner.
  useEffect(() => stopDraftTimers, []);

  return {
    state,
    openForConversation: loadDrafts,
    refreshForIncomingDraft,
    loadDrafts,
    setActiveIndex: setActiveDraftIndex,
    next,
    prev,
    editField,
    send,
    discard,
    reset: resetEmailDrafts,
  };
}
