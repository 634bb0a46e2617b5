// The active chat's messages as the message list draws them: with a streamed answer's live text, which reaches
// the list without the page's root rendering again.
import { createContext, use } from "react";
import type { ChatUiMessage } from "../shared/chatTypes";
import { createStore, type Store } from "../shared/store";
import { useStore } from "../shared/useStore";
import type { ChatState, ChatStore, ChatStoreState } from "./chatState";

export const LiveChatStore = createContext<ChatStore | null>(null);

const noMessages: ChatUiMessage[] = [];
const noChatStore: Store<ChatStoreState | null> = createStore<ChatStoreState | null>(null, { ownedByComponent: true });

export function liveMessagesOf(state: ChatState): ChatUiMessage[] {
  return (state.activeKey ? state.threads[state.activeKey]?.messages : undefined) ?? noMessages;
}

const selectLiveMessages = (state: ChatStoreState | null) => (state ? liveMessagesOf(state.current) : null);

// `shown`: the messages the page was given; they are what is drawn where no chat store is provided.
export function useLiveMessages(shown: ChatUiMessage[]): ChatUiMessage[] {
  // Only read here, so the chat store serves where a store that may hold null is asked for.
  const store = (use(LiveChatStore) as Store<ChatStoreState | null> | null) ?? noChatStore;
  return useStore(store, selectLiveMessages) ?? shown;
}
