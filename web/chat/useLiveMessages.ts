// The active chat's messages as the message list draws them: with a streamed answer's live text, which reaches
// the list without the page's root rendering again.
import { createContext, use, useSyncExternalStore } from "react";
import type { ChatUiMessage } from "../shared/chatTypes";
import type { ChatState, ChatStore } from "./chatState";

export const LiveChatStore = createContext<ChatStore | null>(null);

const noMessages: ChatUiMessage[] = [];
const noSubscription = () => () => {};

export function liveMessagesOf(state: ChatState): ChatUiMessage[] {
  return (state.activeKey ? state.threads[state.activeKey]?.messages : undefined) ?? noMessages;
}

// `shown`: the messages the page was given; they are what is drawn where no chat store is provided.
export function useLiveMessages(shown: ChatUiMessage[]): ChatUiMessage[] {
  const store = use(LiveChatStore);
  const read = () => (store ? liveMessagesOf(store.get()) : shown);
  return useSyncExternalStore(store?.subscribeLive ?? noSubscription, read, read);
}
