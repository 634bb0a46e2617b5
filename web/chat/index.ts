// The chat area as other floors see it. Its hooks take what the session gives from the shared
// session store (useSession, getAccessToken, requireLogin, setAppError, setBusy) and clear their state
// on the session-end signal: the projects and e-mail drafts stores subscribe when they are made, the
// chat controller while mounted.
export { ChatPage } from "./ChatPage";
export { ConversationSidebar, type ConversationSidebarProps } from "./sidebar/ConversationSidebar";
export { EmailComposerSidebar } from "./EmailComposerSidebar";
export { LiveChatStore } from "./useLiveMessages";
export { useChatController } from "./useChatController";
export type {
  ChatActivity,
  ChatController,
  ChatConversationSummary,
  ChatMessage,
  ChatMode,
  ChatScrollBehavior,
} from "./useChatController";
export { useChatProjects } from "./useChatProjects";
export { chatProjectsStore, type ChatProjectsState } from "./chatProjectsStore";
export type { ChatProject, ChatProjectTarget, ChatProjectsHook } from "./useChatProjects";
export { useEmailDrafts } from "./useEmailDrafts";
export type { EmailComposerState, EmailDraftsHook } from "./useEmailDrafts";
export { emailDraftsStore, type EmailDraftsState } from "./emailDraftsStore";
export { openChatConnectionMonitor } from "./stream";
