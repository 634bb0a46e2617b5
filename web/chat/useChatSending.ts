// Sending a message: a new turn, a steering message into the running one, and stopping it.
import { useMemo } from "react";
import type { ChatUiMessage } from "../shared/chatTypes";
import { newStreamBuffer, searchingMessage, searchingText, workingText } from "./model/liveTurn";
import { sceneForPrompt } from "./model/messageModel";
import { getActiveChatProjectTarget } from "./chatProjectsStore";
import { chatErrorText, isStopError } from "./chatErrors";
import { emptyThread, type SubmitChatInput } from "./chatState";
import type { ChatStateAccess } from "./useChatState";
import type { RunningTurn, RunningTurns } from "./useRunningTurns";

export function useChatSending(chat: ChatStateAccess, turns: RunningTurns) {
  return useMemo(() => {
    const { services, session, state, commit, updateThread, setAppError, replacePending } = chat;
    const { turnsRef, sendEpochRef, isCurrent, runDeepResearch, runChatTurn } = turns;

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
        updateThread(chatKey, (current) => ({
          ...current,
          messages: [...current.messages, userMessage],
          draft: "",
          attachments: [],
          error: null,
          composerResetEpoch: current.composerResetEpoch + 1,
        }));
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
            // A turn the server never took is in no conversation: its text goes back into the empty box.
            const untaken = turn.serverTurnId === null;
            updateThread(chatKey, (current) => ({
              ...current,
              status: "error",
              error: message,
              draft: untaken && current.draft.trim() === "" ? text : current.draft,
            }));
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

    return { submitChat, stopChatGeneration };
  }, [chat, turns]);
}
