// The chat state store with the options and services the controller was given, and the updates every job
// of the controller makes to it.
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { useStore } from "../shared/useStore";
import type { NavigateFunction } from "react-router";
import { agentRunGeneratedPdfFinalize, chatGeneratedPdfFinalize } from "../client/directRequests";
import { downloadWithAuth } from "../client/download";
import {
  agentRunCreate,
  agentRunGet,
  chatConversationDelete,
  chatConversationGet,
  chatConversationList,
  chatConversationMove,
  chatConversationRename,
} from "../client/wrappers/chat";
import { getAccessToken, requireLogin, setActiveChatKey, setAppError, setBusy } from "../shared/session";
import type { DocumentReaderState } from "../knowledge";
import { upsertSummary } from "./model/chatText";
import type {
  AgentRun,
  ChatConversation,
  ChatConversationSummary,
  ChatUiMessage,
  GeneratedDocument,
} from "../shared/chatTypes";
import { normalizeConversationMessages } from "./model/messageModel";
import { streamChatTurn } from "./stream";
import {
  getActiveChatProjectTarget,
  selectChatProjectTarget as selectStoredChatProjectTarget,
  type ChatProjectTarget,
} from "./chatProjectsStore";
import {
  createChatStore,
  emptyThread,
  selectCommittedChat,
  setChatState,
  summaryOf,
  targetOf,
  type ChatActivity,
  type ChatState,
  type ChatThread,
} from "./chatState";
import { loadChatScrollBehavior } from "./chatScrollBehavior";

// What the controller calls outside itself; tests hand in the real driver over a fake socket.
export type ChatControllerServices = {
  streamChatTurn: typeof streamChatTurn;
  conversationGet: (token: string, id: string) => Promise<ChatConversation>;
  conversationList: (token: string) => Promise<ChatConversationSummary[]>;
  conversationMove: (token: string, id: string, projectId: string | null) => Promise<ChatConversationSummary>;
  conversationRename: (token: string, id: string, title: string) => Promise<ChatConversationSummary>;
  conversationDelete: (token: string, id: string) => Promise<unknown>;
  agentRunCreate: (token: string, task: string) => Promise<AgentRun>;
  agentRunGet: (token: string, runId: string) => Promise<AgentRun>;
  chatPdfFinalize: (token: string, conversationId: string) => Promise<unknown>;
  agentRunPdfFinalize: (token: string, runId: string) => Promise<GeneratedDocument>;
  download: (token: string, url: string, filename: string) => Promise<void>;
  now: () => number;
  requestFrame: (callback: () => void) => number;
  cancelFrame: (handle: number) => void;
  newUuid: () => string;
};

const defaultServices: ChatControllerServices = {
  streamChatTurn,
  conversationGet: chatConversationGet,
  conversationList: chatConversationList,
  conversationMove: chatConversationMove,
  conversationRename: chatConversationRename,
  conversationDelete: chatConversationDelete,
  agentRunCreate: (token, task) => agentRunCreate(token, task),
  agentRunGet,
  chatPdfFinalize: (token, id) => chatGeneratedPdfFinalize(token, id),
  agentRunPdfFinalize: (token, id) => agentRunGeneratedPdfFinalize<GeneratedDocument>(token, id),
  download: downloadWithAuth,
  now: () => Date.now(),
  requestFrame: (callback) => requestAnimationFrame(callback),
  cancelFrame: (handle) => cancelAnimationFrame(handle),
  newUuid: () =>
    typeof crypto !== "undefined" && typeof crypto.randomUUID === "function" ? crypto.randomUUID() : String(Date.now()),
};

// What the controller takes of the signed-in session: the access token, the active chat key, the page
// error, the busy flag and requireLogin; the shared session store by default.
export type ChatSessionAccess = {
  accessToken: () => string | null;
  setActiveChatKey: (chatKey: string | null) => void;
  setAppError: (message: string) => void;
  setBusy: (busy: boolean) => void;
  requireLogin: (message: string) => void;
};

const sharedSession: ChatSessionAccess = {
  accessToken: getAccessToken,
  setActiveChatKey,
  setAppError,
  setBusy,
  requireLogin,
};

// The project that new chats go into is read from chatProjectsStore, and chosen there unless the caller
// chooses it.
export type ChatControllerOptions = {
  selectChatProjectTarget?: (target: ChatProjectTarget) => void;
  navigateHome: NavigateFunction;
  updateStoredDocumentReader: (chatKey: string, reader: DocumentReaderState) => void;
  deleteStoredDocumentReader: (chatKey: string) => void;
  switchDocumentReaderToChat: (chatKey: string, fallback?: DocumentReaderState) => void;
  onActivity: (activity: ChatActivity, conversationId: string) => void;
  services?: Partial<ChatControllerServices>;
  session?: ChatSessionAccess;
};

export function useChatState(options: ChatControllerOptions) {
  const optionsRef = useRef(options);
  useLayoutEffect(() => {
    optionsRef.current = options;
  });
  const [servicesValue] = useState<ChatControllerServices>(() => ({ ...defaultServices, ...options.services }));
  const [store] = useState(() =>
    createChatStore({
      activeKey: null,
      newChatKey: `local:${servicesValue.newUuid()}`,
      threads: {},
      conversationIdToKey: {},
      chatConversations: [],
      isLoadingChatHistory: false,
      chatConnectionStatus: null,
      chatMode: "chat",
      chatScrollBehavior: loadChatScrollBehavior(),
    }),
  );
  const snapshot = useStore(store, selectCommittedChat);

  const chat = useMemo(() => {
    const services = () => servicesValue;
    const opts = () => optionsRef.current;
    const selectTarget = (target: ChatProjectTarget) =>
      (optionsRef.current.selectChatProjectTarget ?? selectStoredChatProjectTarget)(target);
    const session = () => optionsRef.current.session ?? sharedSession;
    const state = () => store.getSnapshot().current;
    // Streamed text is committed at most once per animation frame (see onDelta).
    const commit = (change: (current: ChatState) => ChatState) => {
      const next = change(state());
      if (next.activeKey !== state().activeKey) session().setActiveChatKey(next.activeKey);
      setChatState(store, next);
    };
    const updateThread = (key: string, change: (thread: ChatThread) => ChatThread) =>
      commit((current) => {
        const thread = current.threads[key] ?? emptyThread(key, getActiveChatProjectTarget());
        return { ...current, threads: { ...current.threads, [key]: change(thread) } };
      });
    const setAppError = (message: string) => session().setAppError(message);

    const replacePending = (
      key: string,
      pendingId: string,
      change: (message: ChatUiMessage | undefined) => ChatUiMessage | null,
    ) =>
      updateThread(key, (thread) => {
        const index = thread.messages.findIndex((message) => message.id === pendingId);
        const next = change(index >= 0 ? thread.messages[index] : undefined);
        const messages = [...thread.messages];
        if (index >= 0) {
          if (next) messages[index] = next;
          else messages.splice(index, 1);
        } else if (next) {
          messages.push(next);
        }
        return { ...thread, messages };
      });

    // A new look of a message already shown, as a live change: only the message list draws it again. A message
    // not there yet is added as any other change.
    const paintLive = (
      key: string,
      pendingId: string,
      change: (message: ChatUiMessage | undefined) => ChatUiMessage,
    ) => {
      const current = state();
      const thread = current.threads[key];
      const index = thread ? thread.messages.findIndex((message) => message.id === pendingId) : -1;
      if (!thread || index < 0) {
        replacePending(key, pendingId, change);
        return;
      }
      const messages = [...thread.messages];
      messages[index] = change(messages[index]);
      setChatState(store, { ...current, threads: { ...current.threads, [key]: { ...thread, messages } } }, true);
    };

    // Binds a chat to its conversation; a chat keeps its key for its whole life.
    const bindConversation = (key: string, conversationId: string) =>
      commit((current) => {
        const thread = current.threads[key];
        if (!thread) return current;
        return {
          ...current,
          conversationIdToKey: { ...current.conversationIdToKey, [conversationId]: key },
          threads: { ...current.threads, [key]: { ...thread, conversationId } },
        };
      });

    const upsertRow = (summary: ChatConversationSummary, dropId?: string) =>
      commit((current) => ({
        ...current,
        chatConversations: upsertSummary(
          current.chatConversations.filter((row) => row.id !== dropId),
          summaryOf(summary),
        ),
      }));

    const activate = (key: string) => commit((current) => ({ ...current, activeKey: key }));

    const applyConversation = (key: string, conversation: ChatConversation) => {
      commit((current) => {
        const thread = current.threads[key] ?? emptyThread(key, targetOf(conversation.project_id));
        const status = thread.status === "done-unread" ? "idle" : thread.status;
        return {
          ...current,
          conversationIdToKey: { ...current.conversationIdToKey, [conversation.id]: key },
          chatConversations: upsertSummary(current.chatConversations, summaryOf(conversation)),
          threads: {
            ...current.threads,
            [key]: {
              ...thread,
              conversationId: conversation.id,
              projectTarget: targetOf(conversation.project_id),
              messages: normalizeConversationMessages(conversation),
              status,
              error: status === "error" ? thread.error : null,
            },
          },
        };
      });
    };

    const threadKeyOf = (conversationId: string) =>
      state().conversationIdToKey[conversationId] ??
      Object.values(state().threads).find((thread) => thread.conversationId === conversationId)?.key;

    return {
      services,
      opts,
      selectTarget,
      session,
      state,
      commit,
      updateThread,
      setAppError,
      replacePending,
      paintLive,
      bindConversation,
      upsertRow,
      activate,
      applyConversation,
      threadKeyOf,
    };
  }, [store, servicesValue]);

  return { snapshot, chat, store };
}

export type ChatStateAccess = ReturnType<typeof useChatState>["chat"];
