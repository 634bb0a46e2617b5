// Minimal e-mail drafts hook: a composer that is always closed. The chat subsystem's hook replaces it.
import { useCallback, useState } from "react";

export type EmailComposerState = {
  status: "closed" | "loading" | "ready" | "error";
  drafts: unknown[];
  activeIndex: number;
  edits: Record<string, unknown>;
  error: string;
};

export type EmailDraftsHook = {
  state: EmailComposerState;
  openForConversation: (conversationId: string) => void;
  refreshForIncomingDraft: (conversationId: string, knownDrafts: number) => Promise<void>;
  next: () => void;
  prev: () => void;
  editField: (field: string, value: string) => void;
  send: (draft?: unknown) => Promise<void>;
  discard: (draft?: unknown) => Promise<void>;
  reset: () => void;
};

const closedComposer: EmailComposerState = { status: "closed", drafts: [], activeIndex: 0, edits: {}, error: "" };
const nothing = () => {};
const nothingLater = async () => {};

// The access token is the shared session's.
export const useEmailDrafts: () => EmailDraftsHook = () => {
  const [state, setState] = useState<EmailComposerState>(closedComposer);
  const reset = useCallback(() => setState(closedComposer), []);
  return {
    state,
    openForConversation: nothing,
    refreshForIncomingDraft: nothingLater,
    next: nothing,
    prev: nothing,
    editField: nothing,
    send: nothingLater,
    discard: nothingLater,
    reset,
  };
};
