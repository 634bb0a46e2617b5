// The chat state's shape: one thread per chat and the conversation list, held in a small store.
import type { ComposerAttachment } from "../shared/composerTypes";
import type { ConnectionStatus } from "./connectionStatus";
import type {
  ChatConversationSummary,
  ChatMode,
  ChatScrollBehavior,
  ChatUiMessage,
  DraftUpdate,
  SubmitChatInput,
} from "../shared/chatTypes";
import type { ChatProjectTarget } from "./chatProjectsStore";

export type { ChatMode, ChatScrollBehavior, DraftUpdate, SubmitChatInput };
export type ChatActivity = { tool?: string | null } & Record<string, unknown>;
export type ChatMessage = ChatUiMessage;
export type ThreadStatus = "idle" | "streaming" | "done-unread" | "error" | "cancelled";

export type ChatThread = {
  key: string;
  conversationId: string | null;
  projectTarget: ChatProjectTarget;
  messages: ChatUiMessage[];
  draft: string;
  attachments: ComposerAttachment[];
  status: ThreadStatus;
  error: string | null;
  activeTurnId: string | null;
  generationId: string | null;
  composerResetEpoch: number;
};

export type ChatState = {
  activeKey: string | null;
  newChatKey: string;
  threads: Record<string, ChatThread>;
  conversationIdToKey: Record<string, string>;
  chatConversations: ChatConversationSummary[];
  isLoadingChatHistory: boolean;
  chatConnectionStatus: ConnectionStatus;
  chatMode: ChatMode;
  chatScrollBehavior: ChatScrollBehavior;
};

export function emptyThread(key: string, projectTarget: ChatProjectTarget): ChatThread {
  return {
    key,
    conversationId: null,
    projectTarget,
    messages: [],
    draft: "",
    attachments: [],
    status: "idle",
    error: null,
    activeTurnId: null,
    generationId: null,
    composerResetEpoch: 0,
  };
}

export function targetOf(projectId: string | null | undefined): ChatProjectTarget {
  return projectId ? projectId : "unfiled";
}

export function summaryOf(conversation: ChatConversationSummary): ChatConversationSummary {
  const { id, project_id, title, created_at, updated_at } = conversation;
  return { id, project_id: project_id ?? null, title, created_at, updated_at };
}

// The chat state lives in a small store read through useSyncExternalStore, so operations see every change at once.
// A live change (a streamed answer's new text, painted once per frame) reaches only the live listeners: the
// message list reads it, while the page's root renders again only for the other changes.
export function createChatStore(initial: ChatState) {
  let current = initial;
  const listeners = new Set<() => void>();
  const liveListeners = new Set<() => void>();
  const subscribeTo = (set: Set<() => void>) => (listener: () => void) => {
    set.add(listener);
    return () => {
      set.delete(listener);
    };
  };
  return {
    get: () => current,
    set: (next: ChatState, live = false) => {
      current = next;
      if (!live) for (const listener of listeners) listener();
      for (const listener of liveListeners) listener();
    },
    subscribe: subscribeTo(listeners),
    subscribeLive: subscribeTo(liveListeners),
  };
}

export type ChatStore = ReturnType<typeof createChatStore>;
