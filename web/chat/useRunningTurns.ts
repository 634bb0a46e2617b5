// The running turns, one per chat at most, and the drivers that run a chat turn or a Deep Research run.
import { useMemo, useRef } from "react";
import { optimisticConversationSummary, upsertSummary } from "./model/chatText";
import type { AgentRun, ChatAttachmentRef, ChatUiMessage, SearchScene } from "../shared/chatTypes";
import { firstPollDelayMs, isTerminalRunStatus, maxPollFailures, nextPollDelayMs } from "./model/deepResearch";
import {
  applyActivity,
  applyAttemptReset,
  applyThinking,
  applyWarning,
  clearRetryNotices,
  appendStreamedText,
  keepRenderKeys,
  paintStream,
  workingMessage,
  type StreamBuffer,
} from "./model/liveTurn";
import { agentRunMessage, normalizeConversationMessages } from "./model/messageModel";
import type { ChatTurnControls } from "./stream";
import { summaryOf, targetOf } from "./chatState";
import type { ChatStateAccess } from "./useChatState";

export type RunningTurn = {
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

export function useRunningTurns(chat: ChatStateAccess) {
  const turnsRef = useRef(new Map<string, RunningTurn>());
  const sendEpochRef = useRef(new Map<string, number>());

  return useMemo(() => {
    const {
      services,
      opts,
      selectTarget,
      state,
      commit,
      updateThread,
      replacePending,
      paintLive,
      bindConversation,
      upsertRow,
    } = chat;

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

    const forgetTurn = (key: string) => {
      const turn = turnsRef.current.get(key);
      if (!turn) return;
      turn.deleted = true;
      if (turn.frame !== null) services().cancelFrame(turn.frame);
      turn.abort.abort();
      turnsRef.current.delete(key);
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
      const final = await services().streamChatTurn({
        accessToken: token,
        message: text,
        handlers: {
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
            appendStreamedText(turn.buffer, delta);
            if (turn.frame !== null) return;
            turn.frame = services().requestFrame(() => {
              turn.frame = null;
              if (!isCurrent(key, turn)) return;
              paintLive(key, pendingId(), (previous) => paintStream(turn.buffer, previous));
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
          onTitle: (row, meta) => {
            if (!isCurrent(key, turn, meta.turnId, meta.conversationId)) return;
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
        conversationId: thread.conversationId,
        projectId: projectTarget === "unfiled" ? null : projectTarget,
        attachments,
        signal: turn.abort.signal,
      });
      if (!isCurrent(key, turn)) return;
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

    const abortAllChatGenerations = () => {
      for (const key of [...turnsRef.current.keys()]) forgetTurn(key);
      commit((current) => ({ ...current, chatConnectionStatus: null }));
    };

    return { turnsRef, sendEpochRef, isCurrent, forgetTurn, runDeepResearch, runChatTurn, abortAllChatGenerations };
  }, [chat]);
}

export type RunningTurns = ReturnType<typeof useRunningTurns>;
