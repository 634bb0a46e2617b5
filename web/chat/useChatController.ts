// Minimal chat controller: an empty chat with no server calls, giving the page root the controller's
// full shape. The chat subsystem's controller replaces it.
import { useCallback, useState, type MutableRefObject } from "react";
import type { NavigateFunction } from "react-router";
import type { ConnectionStatus } from "./connectionStatus";
import type { ChatProjectTarget } from "./useChatProjects";
import type { DocumentReaderState } from "../knowledge";

export type ChatMode = "chat" | "deep-research";
export type ChatScrollBehavior = "stream-in-view" | "snap-to-top";
export type ChatConversationSummary = { id: string; project_id?: string | null; title: string; updated_at?: string };
export type ChatActivity = { tool?: string } & Record<string, unknown>;
export type ChatMessage = { id: string; role: string; content: string } & Record<string, unknown>;

// The access token, the active chat key, the page error, the busy flag and requireLogin are the
// shared session's (useSession, setActiveChatKey, setAppError, setBusy, requireLogin).
export type ChatControllerOptions = {
  activeChatProjectTarget: ChatProjectTarget;
  activeChatProjectTargetRef: MutableRefObject<ChatProjectTarget>;
  selectChatProjectTarget: (target: ChatProjectTarget) => void;
  navigateHome: NavigateFunction;
  updateStoredDocumentReader: (chatKey: string, reader: DocumentReaderState) => void;
  deleteStoredDocumentReader: (chatKey: string) => void;
  switchDocumentReaderToChat: (chatKey: string, fallback?: DocumentReaderState) => void;
  onActivity: (activity: ChatActivity, conversationId: string) => void;
};

export type ChatController = {
  activeSidebarConversationId: string | null;
  visibleChatConversations: ChatConversationSummary[];
  conversationIdToKey: Record<string, string>;
  conversationSidebarStatuses: Record<string, "streaming" | "done-unread" | "error">;
  isLoadingChatHistory: boolean;
  chatConnectionStatus: ConnectionStatus;
  chatMode: ChatMode;
  setChatMode: (mode: ChatMode) => void;
  chatScrollBehavior: ChatScrollBehavior;
  setChatScrollBehavior: (behavior: ChatScrollBehavior) => void;
  messages: ChatMessage[];
  hasMessages: boolean;
  chatConversationId: string | null;
  composerResetKey: number;
  composerChatKey: string;
  composerDraft: string;
  setComposerDraft: (chatKey: string, draft: string) => void;
  composerAttachments: unknown[];
  setComposerAttachments: (chatKey: string, attachments: unknown[]) => void;
  activeChatBusy: boolean;
  activeChatError: string;
  abortAllChatGenerations: () => void;
  resetChatThreads: () => void;
  refreshChatConversations: (accessToken: string) => Promise<void>;
  openChatConversation: (conversationId: string) => void;
  stopChatGeneration: () => void;
  submitChat: (prompt: string, attachments: unknown[]) => Promise<boolean>;
  startNewChat: () => void;
  finalizeGeneratedPdfDraft: (...args: unknown[]) => Promise<void>;
  regenerateGeneratedPdfDraft: (...args: unknown[]) => Promise<void>;
  downloadGeneratedPdfDraft: (...args: unknown[]) => Promise<void>;
  handleMoveChatConversation: (conversationId: string, projectId: string | null) => Promise<void>;
  handleRenameChatConversation: (conversationId: string, title: string) => Promise<void>;
  handleDeleteChatConversation: (conversationId: string) => Promise<void>;
  handleProjectDeleted: (projectId: string) => void;
};

const newChatKey = "new-chat";
const nothing = () => {};
const nothingLater = async () => {};
const refused = async () => false;

export const useChatController: (options: ChatControllerOptions) => ChatController = () => {
  const [chatMode, setChatMode] = useState<ChatMode>("chat");
  const [chatScrollBehavior, setChatScrollBehavior] = useState<ChatScrollBehavior>("stream-in-view");
  const [composerDraft, setDraft] = useState("");
  const [composerAttachments, setAttachments] = useState<unknown[]>([]);
  const [composerResetKey, setComposerResetKey] = useState(0);
  const startNewChat = useCallback(() => {
    setDraft("");
    setAttachments([]);
    setComposerResetKey((key) => key + 1);
  }, []);
  const setComposerDraft = useCallback((chatKey: string, draft: string) => {
    if (chatKey === newChatKey) setDraft(draft);
  }, []);
  const setComposerAttachments = useCallback((chatKey: string, attachments: unknown[]) => {
    if (chatKey === newChatKey) setAttachments(attachments);
  }, []);

  return {
    activeSidebarConversationId: null,
    visibleChatConversations: [],
    conversationIdToKey: {},
    conversationSidebarStatuses: {},
    isLoadingChatHistory: false,
    chatConnectionStatus: null,
    chatMode,
    setChatMode,
    chatScrollBehavior,
    setChatScrollBehavior,
    messages: [],
    hasMessages: false,
    chatConversationId: null,
    composerResetKey,
    composerChatKey: newChatKey,
    composerDraft,
    setComposerDraft,
    composerAttachments,
    setComposerAttachments,
    activeChatBusy: false,
    activeChatError: "",
    abortAllChatGenerations: nothing,
    resetChatThreads: startNewChat,
    refreshChatConversations: nothingLater,
    openChatConversation: nothing,
    stopChatGeneration: nothing,
    submitChat: refused,
    startNewChat,
    finalizeGeneratedPdfDraft: nothingLater,
    regenerateGeneratedPdfDraft: nothingLater,
    downloadGeneratedPdfDraft: nothingLater,
    handleMoveChatConversation: nothingLater,
    handleRenameChatConversation: nothingLater,
    handleDeleteChatConversation: nothingLater,
    handleProjectDeleted: nothing,
  };
};
