// What the controller shows of its state: the active chat, the sidebar rows and the composer.
import { optimisticConversationSummary, sortByUpdated } from "./model/chatText";
import type { ChatConversationSummary } from "../shared/chatTypes";
import type { ChatState, ChatThread } from "./chatState";

function localMessageTime(thread: ChatThread): number | null {
  const firstUser = thread.messages.find((message) => message.role === "user");
  if (!firstUser) return null;
  const time = Number(firstUser.id.replace(/^local-/, ""));
  return Number.isFinite(time) ? time : null;
}

export function buildControllerView(state: ChatState) {
  const activeThread = state.activeKey ? state.threads[state.activeKey] : undefined;
  const statuses: Record<string, "streaming" | "done-unread" | "error"> = {};
  for (const thread of Object.values(state.threads)) {
    if (thread.status === "streaming" || thread.status === "done-unread" || thread.status === "error")
      statuses[thread.key] = thread.status;
  }
  const optimisticRows: ChatConversationSummary[] = [];
  const rowIds = new Set(state.chatConversations.map((row) => row.id));
  for (const thread of Object.values(state.threads)) {
    if (thread.conversationId || rowIds.has(thread.key)) continue;
    const firstUser = thread.messages.find((message) => message.role === "user");
    const time = localMessageTime(thread);
    if (!firstUser || time === null) continue;
    optimisticRows.push(
      optimisticConversationSummary(thread.key, thread.projectTarget, firstUser.text, new Date(time).toISOString()),
    );
  }
  const messages = activeThread?.messages ?? [];
  return {
    activeChatKey: state.activeKey,
    chatThreads: state.threads,
    conversationIdToKey: state.conversationIdToKey,
    chatConversations: state.chatConversations,
    visibleChatConversations: sortByUpdated([...state.chatConversations, ...optimisticRows]),
    conversationSidebarStatuses: statuses,
    activeSidebarConversationId: activeThread?.conversationId ?? state.activeKey,
    isLoadingChatHistory: state.isLoadingChatHistory,
    chatConnectionStatus: state.chatConnectionStatus,
    chatMode: state.chatMode,
    chatScrollBehavior: state.chatScrollBehavior,
    messages,
    hasMessages: messages.length > 0,
    chatConversationId: activeThread?.conversationId ?? null,
    composerResetKey: activeThread?.composerResetEpoch ?? 0,
    composerChatKey: state.activeKey ?? state.newChatKey,
    composerDraft: activeThread?.draft ?? "",
    composerAttachments: activeThread?.attachments ?? [],
    activeChatBusy: activeThread?.status === "streaming",
    activeChatError: activeThread?.error ?? "",
  };
}
