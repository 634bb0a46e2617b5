// The page's chat state: one thread per chat, the conversation list, the running turns and every operation on them.
// Each job has its own hook; this one composes them behind one face.
import { useMemo } from "react";
import { useSessionEnd } from "../shared/useSessionSignal";
import { buildControllerView } from "./chatControllerView";
import { useChatComposerState } from "./useChatComposerState";
import { useChatConversations } from "./useChatConversations";
import { useChatProjectMoves } from "./useChatProjectMoves";
import { useChatSending } from "./useChatSending";
import { useChatState, type ChatControllerOptions } from "./useChatState";
import { useGeneratedPdfDrafts } from "./useGeneratedPdfDrafts";
import { useRunningTurns } from "./useRunningTurns";

export type { ChatConversationSummary } from "../shared/chatTypes";
export type {
  ChatActivity,
  ChatMessage,
  ChatMode,
  ChatScrollBehavior,
  ChatThread,
  DraftUpdate,
  SubmitChatInput,
  ThreadStatus,
} from "./chatState";
export { chatErrorText } from "./chatErrors";
export { loadChatScrollBehavior, storeChatScrollBehavior } from "./chatScrollBehavior";
export type { ChatControllerOptions, ChatControllerServices, ChatSessionAccess } from "./useChatState";

export function useChatController(options: ChatControllerOptions) {
  const { snapshot, chat, store } = useChatState(options);
  const turns = useRunningTurns(chat);
  const sending = useChatSending(chat, turns);
  const conversations = useChatConversations(chat, turns);
  const projectMoves = useChatProjectMoves(chat);
  const pdfDrafts = useGeneratedPdfDrafts(chat, sending.submitChat);
  const composer = useChatComposerState(chat);

  const operations = useMemo(
    () => ({
      submitChat: sending.submitChat,
      stopChatGeneration: sending.stopChatGeneration,
      startNewChat: conversations.startNewChat,
      resetHome: conversations.startNewChat,
      openChatConversation: conversations.openChatConversation,
      refreshChatConversations: conversations.refreshChatConversations,
      handleMoveChatConversation: projectMoves.handleMoveChatConversation,
      handleRenameChatConversation: conversations.handleRenameChatConversation,
      handleDeleteChatConversation: conversations.handleDeleteChatConversation,
      handleProjectDeleted: projectMoves.handleProjectDeleted,
      finalizeGeneratedPdfDraft: pdfDrafts.finalizeGeneratedPdfDraft,
      regenerateGeneratedPdfDraft: pdfDrafts.regenerateGeneratedPdfDraft,
      downloadGeneratedPdfDraft: pdfDrafts.downloadGeneratedPdfDraft,
      setComposerDraft: composer.setComposerDraft,
      setComposerAttachments: composer.setComposerAttachments,
      abortAllChatGenerations: turns.abortAllChatGenerations,
      resetChatThreads: conversations.resetChatThreads,
      setChatMode: composer.setChatMode,
      setChatScrollBehavior: composer.setChatScrollBehavior,
    }),
    [sending, conversations, projectMoves, pdfDrafts, composer, turns],
  );

  // The session's end: no turn runs on and no thread stays.
  useSessionEnd(() => {
    operations.abortAllChatGenerations();
    operations.resetChatThreads();
  });

  const view = buildControllerView(snapshot);
  // The store, for the message list's live text (see useLiveMessages).
  return { ...view, ...operations, chatStore: store };
}

export type ChatController = ReturnType<typeof useChatController>;
