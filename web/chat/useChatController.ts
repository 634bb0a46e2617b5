// The page's chat state: one thread per chat, the conversation list, the running turns and every operation on them.
import { useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type { NavigateFunction } from "react-router";
import { formatErrorMessage } from "../auth";
import { chatScrollBehaviorStorageKey } from "../client/constants";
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
} from "../client/service";
import { getAccessToken, requireLogin, setActiveChatKey, setAppError, setBusy } from "../shared/session";
import { useSessionEnd } from "../shared/useSessionSignal";
import { closedDocumentReader } from "../knowledge";
import type { ComposerAttachmentsUpdate } from "./composer/composerTypes";
import { optimisticConversationSummary, sortByUpdated, upsertSummary } from "./model/chatText";
import type {
  AgentRun,
  ChatAttachmentRef,
  ChatConversation,
  ChatConversationSummary,
  ChatUiMessage,
  GeneratedDocument,
  SearchScene,
} from "./model/chatTypes";
import { firstPollDelayMs, isTerminalRunStatus, maxPollFailures, nextPollDelayMs } from "./model/deepResearch";
import {
  applyActivity,
  applyAttemptReset,
  applyThinking,
  applyWarning,
  clearRetryNotices,
  joinStreamText,
  keepRenderKeys,
  newStreamBuffer,
  paintStream,
  searchingMessage,
  searchingText,
  workingMessage,
  workingText,
  type StreamBuffer,
} from "./model/liveTurn";
import { agentRunMessage, normalizeConversationMessages, sceneForPrompt } from "./model/messageModel";
import { streamChatTurn, type ChatTurnControls } from "./stream";
import {
  getActiveChatProjectTarget,
  selectChatProjectTarget as selectStoredChatProjectTarget,
  type ChatProjectTarget,
} from "./chatProjectsStore";
import type { DocumentReaderState } from "../knowledge";
import { chatErrorText, isStopError } from "./chatErrors";
import { buildControllerView } from "./chatControllerView";
import {
  createChatStore,
  emptyThread,
  summaryOf,
  targetOf,
  type ChatActivity,
  type ChatMode,
  type ChatScrollBehavior,
  type ChatState,
  type ChatThread,
  type DraftUpdate,
  type SubmitChatInput,
} from "./chatState";

export type { ChatConversationSummary } from "./model/chatTypes";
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
  conversationGet: async (token, id) => (await chatConversationGet(token, id)) as unknown as ChatConversation,
  conversationList: async (token) => (await chatConversationList(token)) as unknown as ChatConversationSummary[],
  conversationMove: async (token, id, projectId) =>
    (await chatConversationMove(token, id, projectId)) as unknown as ChatConversationSummary,
  conversationRename: async (token, id, title) =>
    (await chatConversationRename(token, id, title)) as unknown as ChatConversationSummary,
  conversationDelete: (token, id) => chatConversationDelete(token, id),
  agentRunCreate: async (token, task) => (await agentRunCreate(token, task)) as unknown as AgentRun,
  agentRunGet: async (token, runId) => (await agentRunGet(token, runId)) as unknown as AgentRun,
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

type RunningTurn = {
  abort: AbortController;
  generationId: string;
  clientTurnId: string;
  serverTurnId: string | null;
  conversationId: string | null;
  controls: ChatTurnControls | null;
  deleted: boolean;
  buffer: StreamBuffer;
  frame: number | null;
};

export function loadChatScrollBehavior(): ChatScrollBehavior {
  try {
    const stored = localStorage.getItem(chatScrollBehaviorStorageKey);
    if (stored === "stream-in-view" || stored === "snap-to-top") return stored;
    if (stored !== null) localStorage.removeItem(chatScrollBehaviorStorageKey);
  } catch {
    // Storage may be unavailable; the default holds.
  }
  return "stream-in-view";
}

export function storeChatScrollBehavior(behavior: ChatScrollBehavior): void {
  try {
    localStorage.setItem(chatScrollBehaviorStorageKey, behavior);
  } catch {
    // Not stored; the choice lasts for this page.
  }
}

export function useChatController(options: ChatControllerOptions) {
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
  const snapshot = useSyncExternalStore(store.subscribe, store.get, store.get);
  const turnsRef = useRef(new Map<string, RunningTurn>());
  const sendEpochRef = useRef(new Map<string, number>());
  const openSequenceRef = useRef(0);
  const moveSequenceRef = useRef(new Map<string, number>());

  const operations = useMemo(() => {
    const services = () => servicesValue;
    const opts = () => optionsRef.current;
    const selectTarget = (target: ChatProjectTarget) =>
      (optionsRef.current.selectChatProjectTarget ?? selectStoredChatProjectTarget)(target);
    const session = () => optionsRef.current.session ?? sharedSession;
    const state = () => store.get();
    // Streamed text is committed at most once per animation frame (see onDelta).
    const commit = (change: (current: ChatState) => ChatState) => {
      const next = change(state());
      if (next.activeKey !== state().activeKey) session().setActiveChatKey(next.activeKey);
      store.set(next);
    };
    const updateThread = (key: string, change: (thread: ChatThread) => ChatThread) =>
      commit((current) => {
        const thread = current.threads[key] ?? emptyThread(key, getActiveChatProjectTarget());
        return { ...current, threads: { ...current.threads, [key]: change(thread) } };
      });
    const setAppError = (message: string) => session().setAppError(message);

    const isCurrent = (
      key: string,
      turn: RunningTurn,
      serverTurnId?: string | null,
      conversationId?: string | null,
    ) => {
      const record = turnsRef.current.get(key);
      if (!record || record !== turn || record.deleted || record.generationId !== turn.generationId) return false;
      if (serverTurnId && record.serverTurnId && serverTurnId !== record.serverTurnId) return false;
      if (conversationId && record.conversationId && conversationId !== record.conversationId) return false;
      return true;
    };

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

    const forgetTurn = (key: string) => {
      const turn = turnsRef.current.get(key);
      if (!turn) return;
      turn.deleted = true;
      if (turn.frame !== null) services().cancelFrame(turn.frame);
      turn.abort.abort();
      turnsRef.current.delete(key);
    };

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

    const runDeepResearch = async (key: string, turn: RunningTurn, text: string, scene: SearchScene, token: string) => {
      const run = await services().agentRunCreate(token, text);
      if (!isCurrent(key, turn)) return;
      let messageId = turn.clientTurnId;
      const show = (next: AgentRun, working: boolean) => {
        const message = agentRunMessage(next, scene);
        const shown: ChatUiMessage = working
          ? { ...message, state: "working", statusNote: "Deep Research is running in the background." }
          : message;
        replacePending(key, messageId, () => shown);
        messageId = next.id;
      };
      show(run, true);
      let current = run;
      let delay = firstPollDelayMs;
      let failures = 0;
      while (!isTerminalRunStatus(current.status)) {
        await new Promise<void>((resolve) => setTimeout(resolve, delay));
        if (!isCurrent(key, turn) || !state().threads[key]) return;
        delay = nextPollDelayMs(delay);
        try {
          current = await services().agentRunGet(token, run.id);
          failures = 0;
        } catch (error) {
          failures += 1;
          if (failures >= maxPollFailures) throw error;
          continue;
        }
        if (!isCurrent(key, turn)) return;
        if (!isTerminalRunStatus(current.status)) show(current, true);
      }
      show(current, false);
      updateThread(key, (thread) => ({ ...thread, status: thread.key === state().activeKey ? "idle" : "done-unread" }));
    };

    const runChatTurn = async (
      key: string,
      turn: RunningTurn,
      text: string,
      attachments: ChatAttachmentRef[],
      token: string,
    ) => {
      const thread = state().threads[key]!;
      const projectTarget = thread.projectTarget;
      replacePending(key, turn.clientTurnId, () => workingMessage(turn.clientTurnId, turn.buffer.scene));
      const pendingId = () => turn.clientTurnId;
      const rebuild = (change: (previous: ChatUiMessage | undefined) => ChatUiMessage) =>
        replacePending(key, pendingId(), (previous) => change(previous));
      const conversation = await services().streamChatTurn(
        token,
        text,
        {
          onAck: (meta) => {
            if (!isCurrent(key, turn, meta.turnId, meta.conversationId)) return;
            turn.conversationId = meta.conversationId ?? turn.conversationId;
            turn.serverTurnId = meta.turnId ?? turn.serverTurnId;
            if (!meta.conversationId) return;
            bindConversation(key, meta.conversationId);
            updateThread(key, (current) => ({ ...current, activeTurnId: meta.turnId ?? current.activeTurnId }));
            if (!state().chatConversations.some((row) => row.id === meta.conversationId)) {
              const firstUser = state().threads[key]?.messages.find((message) => message.role === "user");
              upsertRow(
                optimisticConversationSummary(
                  meta.conversationId,
                  projectTarget,
                  firstUser?.text ?? text,
                  new Date(services().now()).toISOString(),
                ),
                key,
              );
            }
          },
          onDelta: (delta, meta) => {
            if (!isCurrent(key, turn, meta.turnId, meta.conversationId)) return;
            turn.buffer.streamedText = joinStreamText(turn.buffer.streamedText, delta);
            if (turn.frame !== null) return;
            turn.frame = services().requestFrame(() => {
              turn.frame = null;
              if (!isCurrent(key, turn)) return;
              rebuild((previous) => paintStream(turn.buffer, previous));
            });
          },
          onThinkingDelta: (delta, meta) => {
            if (isCurrent(key, turn, meta.turnId, meta.conversationId))
              rebuild((previous) => applyThinking(turn.buffer, previous, delta));
          },
          onWarning: (warning, meta) => {
            if (isCurrent(key, turn, meta.turnId, meta.conversationId)) {
              rebuild((previous) => applyWarning(turn.buffer, previous, warning.message, services().now()));
            }
          },
          onActivity: (activity, meta) => {
            if (!isCurrent(key, turn, meta.turnId, meta.conversationId)) return;
            rebuild((previous) => applyActivity(turn.buffer, previous, activity));
            opts().onActivity(activity, turn.conversationId ?? meta.conversationId ?? "");
          },
          onAttemptReset: (message, meta) => {
            if (!isCurrent(key, turn, meta.turnId, meta.conversationId)) return;
            if (turn.frame !== null) services().cancelFrame(turn.frame);
            turn.frame = null;
            turn.buffer.streamedText = "";
            rebuild((previous) => applyAttemptReset(turn.buffer, previous, message));
          },
          onTitle: (summary, meta) => {
            if (!isCurrent(key, turn, meta.turnId, meta.conversationId)) return;
            const row = summary as unknown as ChatConversationSummary;
            if (turn.conversationId && row.id !== turn.conversationId) return;
            turn.conversationId = row.id;
            bindConversation(key, row.id);
            const target = targetOf(row.project_id);
            updateThread(key, (current) => ({ ...current, projectTarget: target }));
            if (state().activeKey === key) selectTarget(target);
            upsertRow(row, key);
          },
          onConnectionStatus: (status) => {
            if (!isCurrent(key, turn)) return;
            commit((current) => ({ ...current, chatConnectionStatus: status }));
            if (status?.state === "connected")
              replacePending(key, pendingId(), (previous) => (previous ? clearRetryNotices(previous) : null));
          },
          onControlReady: (controls) => {
            if (isCurrent(key, turn)) turn.controls = controls;
          },
        },
        thread.conversationId,
        projectTarget === "unfiled" ? null : projectTarget,
        attachments,
        turn.abort.signal,
      );
      if (!isCurrent(key, turn)) return;
      const final = conversation as unknown as ChatConversation;
      if (turn.frame !== null) services().cancelFrame(turn.frame);
      turn.frame = null;
      const isActive = state().activeKey === key;
      const target = targetOf(final.project_id);
      commit((current) => {
        const existing = current.threads[key]!;
        return {
          ...current,
          conversationIdToKey: { ...current.conversationIdToKey, [final.id]: key },
          chatConversations: upsertSummary(
            current.chatConversations.filter((row) => row.id !== key),
            summaryOf(final),
          ),
          threads: {
            ...current.threads,
            [key]: {
              ...existing,
              conversationId: final.id,
              status: isActive ? "idle" : "done-unread",
              error: null,
              activeTurnId: null,
              generationId: null,
              projectTarget: target,
              messages: keepRenderKeys(existing.messages, normalizeConversationMessages(final)),
            },
          },
        };
      });
      if (isActive) selectTarget(target);
    };

    const submitChat = async ({ prompt, attachments }: SubmitChatInput): Promise<boolean> => {
      const text = prompt.trim();
      if (!text) return false;
      const token = session().accessToken();
      if (!token) {
        session().requireLogin("Log in before sending a message.");
        return false;
      }
      let key = state().activeKey;
      if (!key) {
        key = state().newChatKey;
        const target = getActiveChatProjectTarget();
        commit((current) => ({
          ...current,
          activeKey: key,
          threads: { ...current.threads, [key!]: current.threads[key!] ?? emptyThread(key!, target) },
        }));
      }
      const chatKey = key;
      const thread = state().threads[chatKey] ?? emptyThread(chatKey, getActiveChatProjectTarget());
      const now = services().now();
      const userMessage: ChatUiMessage = { id: `local-${now}`, role: "user", text, attachments };
      const running = turnsRef.current.get(chatKey);
      if (thread.status === "streaming" && running) {
        if (!running.conversationId || !running.serverTurnId) {
          updateThread(chatKey, (current) => ({
            ...current,
            error: "Korvane is still starting this turn. Try steering again in a moment.",
          }));
          return false;
        }
        if (!running.controls) {
          updateThread(chatKey, (current) => ({
            ...current,
            error: "Korvane is still connecting this turn. Try steering again in a moment.",
          }));
          return false;
        }
        // The steering message goes above the answer that is still streaming.
        updateThread(chatKey, (current) => {
          const pendingAt = current.messages.findIndex((message) => message.id === running.clientTurnId);
          const messages = [...current.messages];
          messages.splice(pendingAt >= 0 ? pendingAt : messages.length, 0, userMessage);
          return {
            ...current,
            messages,
            draft: "",
            attachments: [],
            error: null,
            composerResetEpoch: current.composerResetEpoch + 1,
          };
        });
        setAppError("");
        running.controls.steerTurn(text, attachments).catch((error: unknown) => {
          updateThread(chatKey, (current) => ({ ...current, error: chatErrorText(error) }));
        });
        return true;
      }

      sendEpochRef.current.set(chatKey, (sendEpochRef.current.get(chatKey) ?? 0) + 1);
      const scene = sceneForPrompt(text);
      const turn: RunningTurn = {
        abort: new AbortController(),
        generationId: `generation-${now}`,
        clientTurnId: `pending-${now}`,
        serverTurnId: null,
        conversationId: thread.conversationId,
        controls: null,
        deleted: false,
        buffer: newStreamBuffer(`pending-${now}`, scene),
        frame: null,
      };
      turnsRef.current.set(chatKey, turn);
      updateThread(chatKey, (current) => ({
        ...current,
        messages: [...current.messages, userMessage, searchingMessage(turn.clientTurnId, scene)],
        draft: "",
        attachments: [],
        status: "streaming",
        error: null,
        activeTurnId: turn.clientTurnId,
        generationId: turn.generationId,
      }));
      setAppError("");
      const mode = state().chatMode;
      void (async () => {
        try {
          if (mode === "deep-research") await runDeepResearch(chatKey, turn, text, scene, token);
          else await runChatTurn(chatKey, turn, text, attachments, token);
        } catch (error) {
          if (!isStopError(error) && isCurrent(chatKey, turn)) {
            const message = chatErrorText(error);
            replacePending(chatKey, turn.clientTurnId, () => ({
              id: `error-${services().now()}`,
              role: "assistant",
              text: message,
              scene,
            }));
            updateThread(chatKey, (current) => ({ ...current, status: "error", error: message }));
          }
        } finally {
          if (turnsRef.current.get(chatKey) === turn) {
            turnsRef.current.delete(chatKey);
            commit((current) => {
              const existing = current.threads[chatKey];
              const threads = existing
                ? {
                    ...current.threads,
                    [chatKey]: {
                      ...existing,
                      status: existing.status === "streaming" ? ("idle" as const) : existing.status,
                      activeTurnId: null,
                      generationId: null,
                    },
                  }
                : current.threads;
              return { ...current, chatConnectionStatus: null, threads };
            });
          }
        }
      })();
      return true;
    };

    const stopChatGeneration = () => {
      const key = state().activeKey;
      if (!key) return;
      const turn = turnsRef.current.get(key);
      if (turn) {
        if (turn.conversationId && turn.serverTurnId && turn.controls) {
          const abort = turn.abort;
          turn.controls
            .cancelTurn("user_requested")
            .catch((error: unknown) =>
              console.warn("[korvane:chat-stream] Unable to cancel chat turn on the active stream.", error),
            )
            .finally(() => {
              setTimeout(() => {
                if (!abort.signal.aborted) abort.abort();
              }, 1500);
            });
        } else {
          turn.abort.abort();
        }
        turn.deleted = true;
        if (turn.frame !== null) services().cancelFrame(turn.frame);
        turnsRef.current.delete(key);
      }
      setAppError("");
      const pendingId = turn?.clientTurnId;
      const painted = turn ? turn.buffer.streamedText || turn.buffer.paintedStreamedText : "";
      commit((current) => {
        const thread = current.threads[key];
        if (!thread) return { ...current, chatConnectionStatus: null };
        const messages = thread.messages.flatMap((message) => {
          if (message.id !== pendingId) return [message];
          const shownText = (painted || message.text).trim();
          if (!shownText || shownText === workingText || shownText === searchingText) return [];
          const kept: ChatUiMessage = { ...message, text: painted || message.text };
          delete kept.state;
          delete kept.statusNote;
          delete kept.liveActivity;
          delete kept.liveActivities;
          return [kept];
        });
        return {
          ...current,
          chatConnectionStatus: null,
          threads: {
            ...current.threads,
            [key]: { ...thread, messages, status: "cancelled", activeTurnId: null, generationId: null },
          },
        };
      });
    };

    const startNewChat = () => {
      const key = `local:${services().newUuid()}`;
      opts().updateStoredDocumentReader(key, closedDocumentReader);
      opts().switchDocumentReaderToChat(key, closedDocumentReader);
      const target = getActiveChatProjectTarget();
      commit((current) => ({
        ...current,
        newChatKey: key,
        activeKey: key,
        threads: { ...current.threads, [key]: emptyThread(key, target) },
      }));
      setAppError("");
      session().setBusy(false);
      opts().navigateHome("/");
    };

    const openChatConversation = async (idOrKey: string) => {
      const existingLocal = idOrKey.startsWith("local:") ? state().threads[idOrKey] : undefined;
      if (existingLocal) {
        setAppError("");
        activate(idOrKey);
        selectTarget(existingLocal.projectTarget);
        opts().navigateHome("/");
        return;
      }
      const token = session().accessToken();
      if (!token) {
        session().requireLogin("Log in before opening chat history.");
        return;
      }
      const conversationId = idOrKey;
      const current = state();
      const key =
        current.conversationIdToKey[conversationId] ??
        Object.values(current.threads).find((thread) => thread.conversationId === conversationId)?.key ??
        `conversation:${conversationId}`;
      const thread = state().threads[key];
      let routed = false;
      if (thread) {
        const summary = current.chatConversations.find((row) => row.id === conversationId);
        const target = thread.projectTarget ?? targetOf(summary?.project_id);
        commit((now) => ({
          ...now,
          activeKey: key,
          threads: {
            ...now.threads,
            [key]: { ...thread, status: thread.status === "done-unread" ? "idle" : thread.status },
          },
        }));
        selectTarget(target);
        opts().navigateHome("/");
        routed = true;
        if (thread.status === "streaming" || turnsRef.current.has(key)) return;
      }
      const epoch = sendEpochRef.current.get(key) ?? 0;
      const sequence = ++openSequenceRef.current;
      try {
        const conversation = await services().conversationGet(token, conversationId);
        if (sequence !== openSequenceRef.current || (sendEpochRef.current.get(key) ?? 0) !== epoch) return;
        applyConversation(key, conversation);
        activate(key);
        selectTarget(targetOf(conversation.project_id));
        if (!routed) opts().navigateHome("/");
      } catch (error) {
        if (sequence === openSequenceRef.current) setAppError(formatErrorMessage(error));
      }
    };

    const refreshChatConversations = async (token: string | null = session().accessToken()) => {
      if (!token) return;
      commit((current) => ({ ...current, isLoadingChatHistory: true }));
      try {
        const list = await services().conversationList(token);
        commit((current) => ({ ...current, chatConversations: list }));
      } catch (error) {
        setAppError(formatErrorMessage(error));
      } finally {
        commit((current) => ({ ...current, isLoadingChatHistory: false }));
      }
    };

    const threadKeyOf = (conversationId: string) =>
      state().conversationIdToKey[conversationId] ??
      Object.values(state().threads).find((thread) => thread.conversationId === conversationId)?.key;

    const handleMoveChatConversation = async (conversationId: string, projectId: string | null) => {
      const token = session().accessToken();
      if (!token) throw new Error("Log in before moving a chat.");
      const sequence = (moveSequenceRef.current.get(conversationId) ?? 0) + 1;
      moveSequenceRef.current.set(conversationId, sequence);
      const oldSummary = state().chatConversations.find((row) => row.id === conversationId);
      const key = threadKeyOf(conversationId);
      const oldTarget = key ? state().threads[key]?.projectTarget : undefined;
      const isActive = () => key !== undefined && state().activeKey === key;
      setAppError("");
      const newTarget = targetOf(projectId);
      commit((current) => ({
        ...current,
        chatConversations: current.chatConversations.map((row) =>
          row.id === conversationId
            ? { ...row, project_id: projectId, updated_at: new Date(services().now()).toISOString() }
            : row,
        ),
        threads:
          key && current.threads[key]
            ? { ...current.threads, [key]: { ...current.threads[key]!, projectTarget: newTarget } }
            : current.threads,
      }));
      if (isActive()) selectTarget(newTarget);
      try {
        const summary = await services().conversationMove(token, conversationId, projectId);
        if (moveSequenceRef.current.get(conversationId) !== sequence) return;
        upsertRow(summary);
        if (key) updateThread(key, (thread) => ({ ...thread, projectTarget: targetOf(summary.project_id) }));
      } catch (error) {
        if (moveSequenceRef.current.get(conversationId) !== sequence) return;
        commit((current) => ({
          ...current,
          chatConversations: oldSummary
            ? sortByUpdated(current.chatConversations.map((row) => (row.id === conversationId ? oldSummary : row)))
            : current.chatConversations,
          threads:
            key && current.threads[key] && oldTarget !== undefined
              ? { ...current.threads, [key]: { ...current.threads[key]!, projectTarget: oldTarget } }
              : current.threads,
        }));
        if (isActive() && oldTarget !== undefined) selectTarget(oldTarget);
        setAppError(formatErrorMessage(error));
      }
    };

    const handleRenameChatConversation = async (conversationId: string, title: string) => {
      const token = session().accessToken();
      if (!token) throw new Error("Log in before renaming a chat.");
      session().setBusy(true);
      try {
        upsertRow(await services().conversationRename(token, conversationId, title));
      } finally {
        session().setBusy(false);
      }
    };

    const removeThread = (key: string, conversationId: string | null) => {
      opts().deleteStoredDocumentReader(key);
      commit((current) => {
        const threads = { ...current.threads };
        delete threads[key];
        const mapping = { ...current.conversationIdToKey };
        if (conversationId) delete mapping[conversationId];
        return {
          ...current,
          threads,
          conversationIdToKey: mapping,
          chatConversations: current.chatConversations.filter((row) => row.id !== key && row.id !== conversationId),
        };
      });
    };

    const handleDeleteChatConversation = async (idOrKey: string) => {
      if (idOrKey.startsWith("local:") && state().threads[idOrKey]) {
        const wasActive = state().activeKey === idOrKey;
        forgetTurn(idOrKey);
        removeThread(idOrKey, null);
        if (wasActive) startNewChat();
        return;
      }
      const token = session().accessToken();
      if (!token) throw new Error("Log in before deleting a chat.");
      const key = threadKeyOf(idOrKey) ?? `conversation:${idOrKey}`;
      forgetTurn(key);
      const wasActive = state().activeKey === key;
      const summary = state().chatConversations.find((row) => row.id === idOrKey);
      session().setBusy(true);
      setAppError("");
      try {
        await services().conversationDelete(token, idOrKey);
        removeThread(key, idOrKey);
        if (wasActive) {
          const target = summary ? targetOf(summary.project_id) : getActiveChatProjectTarget();
          const fresh = `local:${services().newUuid()}`;
          opts().updateStoredDocumentReader(fresh, closedDocumentReader);
          opts().switchDocumentReaderToChat(fresh, closedDocumentReader);
          commit((current) => ({
            ...current,
            newChatKey: fresh,
            activeKey: fresh,
            threads: { ...current.threads, [fresh]: emptyThread(fresh, target) },
          }));
          selectTarget(target);
          opts().navigateHome("/");
        }
      } finally {
        session().setBusy(false);
      }
    };

    const handleProjectDeleted = (projectId: string) =>
      commit((current) => ({
        ...current,
        chatConversations: current.chatConversations.map((row) =>
          row.project_id === projectId ? { ...row, project_id: null } : row,
        ),
        threads: Object.fromEntries(
          Object.entries(current.threads).map(([key, thread]) => [
            key,
            thread.projectTarget === projectId ? { ...thread, projectTarget: "unfiled" } : thread,
          ]),
        ),
      }));

    const finalizeGeneratedPdfDraft = async (draft: GeneratedDocument) => {
      const token = session().accessToken();
      if (!token) {
        session().requireLogin("Log in before generating PDFs.");
        return;
      }
      session().setBusy(true);
      setAppError("");
      try {
        if (draft.scopeType === "chat") {
          await services().chatPdfFinalize(token, draft.scopeId);
          const conversation = await services().conversationGet(token, draft.scopeId);
          const key = threadKeyOf(draft.scopeId) ?? `conversation:${draft.scopeId}`;
          applyConversation(key, conversation);
        } else {
          const document = await services().agentRunPdfFinalize(token, draft.scopeId);
          commit((current) => ({
            ...current,
            threads: Object.fromEntries(
              Object.entries(current.threads).map(([key, thread]) => [
                key,
                {
                  ...thread,
                  messages: thread.messages.map((message) =>
                    message.id === draft.scopeId ? { ...message, generatedDocuments: [document] } : message,
                  ),
                },
              ]),
            ),
          }));
        }
      } catch (error) {
        setAppError(formatErrorMessage(error));
      } finally {
        session().setBusy(false);
      }
    };

    const regenerateGeneratedPdfDraft = async (draft: GeneratedDocument) => {
      if (draft.scopeType !== "chat") return;
      await submitChat({ prompt: "Regenerate the active PDF draft for this conversation.", attachments: [] });
    };

    const downloadGeneratedPdfDraft = async (draft: GeneratedDocument) => {
      const token = session().accessToken();
      const url = draft.currentPdf?.downloadUrl;
      if (!token || !url) {
        if (token) setAppError("Log in before downloading PDFs.");
        else session().requireLogin("Log in before downloading PDFs.");
        return;
      }
      setAppError("");
      try {
        await services().download(token, url, draft.currentPdf?.filename || `${draft.title || "document"}.pdf`);
      } catch (error) {
        setAppError(formatErrorMessage(error));
      }
    };

    const ensureActive = (key: string) => {
      if (state().activeKey) return;
      const target = getActiveChatProjectTarget();
      commit((current) => ({
        ...current,
        activeKey: key,
        threads: { ...current.threads, [key]: current.threads[key] ?? emptyThread(key, target) },
      }));
    };

    // A function update reaches the chat's own draft even when another chat is shown (dictation).
    const setComposerDraft = (key: string, draft: DraftUpdate) => {
      ensureActive(key);
      updateThread(key, (thread) => ({ ...thread, draft: typeof draft === "function" ? draft(thread.draft) : draft }));
    };

    const setComposerAttachments = (key: string, update: ComposerAttachmentsUpdate) => {
      ensureActive(key);
      updateThread(key, (thread) => ({
        ...thread,
        attachments: typeof update === "function" ? update(thread.attachments) : update,
      }));
    };

    const abortAllChatGenerations = () => {
      for (const key of [...turnsRef.current.keys()]) forgetTurn(key);
      commit((current) => ({ ...current, chatConnectionStatus: null }));
    };

    const resetChatThreads = () =>
      commit((current) => ({
        ...current,
        activeKey: null,
        threads: {},
        conversationIdToKey: {},
        chatConversations: [],
        chatConnectionStatus: null,
      }));

    const setChatMode = (mode: ChatMode) => commit((current) => ({ ...current, chatMode: mode }));
    const setChatScrollBehavior = (behavior: ChatScrollBehavior) => {
      storeChatScrollBehavior(behavior);
      commit((current) => ({ ...current, chatScrollBehavior: behavior }));
    };

    return {
      submitChat,
      stopChatGeneration,
      startNewChat,
      resetHome: startNewChat,
      openChatConversation,
      refreshChatConversations,
      handleMoveChatConversation,
      handleRenameChatConversation,
      handleDeleteChatConversation,
      handleProjectDeleted,
      finalizeGeneratedPdfDraft,
      regenerateGeneratedPdfDraft,
      downloadGeneratedPdfDraft,
      setComposerDraft,
      setComposerAttachments,
      abortAllChatGenerations,
      resetChatThreads,
      setChatMode,
      setChatScrollBehavior,
    };
  }, [store, servicesValue]);

  // The session's end: no turn runs on and no thread stays.
  useSessionEnd(() => {
    operations.abortAllChatGenerations();
    operations.resetChatThreads();
  });

  const view = buildControllerView(snapshot);
  return { ...view, ...operations };
}

export type ChatController = ReturnType<typeof useChatController>;
