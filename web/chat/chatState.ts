// The chat state's shape: one thread per chat and the conversation list, held in a small store.
import type { ComposerAttachment } from "../shared/composerTypes";
import type { ConnectionStatus } from "../shared/connectionStatus";
import type {
  ChatConversationSummary,
  ChatMode,
  ChatScrollBehavior,
  ChatUiMessage,
  DraftUpdate,
  SubmitChatInput,
} from "../shared/chatTypes";
import type { ChatProjectTarget } from "./chatProjectsStore";
import { createStore, type Store } from "../shared/store";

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

// The chat store holds the state twice over: `current`, as every change leaves it, which operations read and
// the message list draws; and `committed`, as the last change that was not live left it, which the page's root
// renders. A live change (a streamed answer's new text, painted once per frame) moves only `current`, so the
// root renders again only for the other changes.
export type ChatStoreState = { current: ChatState; committed: ChatState };
export type ChatStore = Store<ChatStoreState>;

export function createChatStore(initial: ChatState): ChatStore {
  return createStore<ChatStoreState>({ current: initial, committed: initial }, { ownedByComponent: true });
}

export function setChatState(store: ChatStore, next: ChatState, live = false): void {
  store.setState((state) => ({ current: next, committed: live ? state.committed : next }));
}

export const selectCommittedChat = (state: ChatStoreState): ChatState => state.committed;
