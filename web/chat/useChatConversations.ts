// The conversation list and the chats opened from it: a new chat, opening, loading, renaming and deleting.
import { useMemo, useRef } from "react";
import { formatErrorMessage } from "../shared/errorMessage";
import { closedDocumentReader } from "../knowledge";
import { getActiveChatProjectTarget } from "./chatProjectsStore";
import { emptyThread, targetOf } from "./chatState";
import type { ChatStateAccess } from "./useChatState";
import type { RunningTurns } from "./useRunningTurns";

export function useChatConversations(chat: ChatStateAccess, turns: RunningTurns) {
  const openSequenceRef = useRef(0);

  return useMemo(() => {
    const {
      services,
      opts,
      selectTarget,
      session,
      state,
      commit,
      setAppError,
      upsertRow,
      activate,
      applyConversation,
      threadKeyOf,
    } = chat;
    const { turnsRef, sendEpochRef, forgetTurn } = turns;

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

    const resetChatThreads = () =>
      commit((current) => ({
        ...current,
        activeKey: null,
        threads: {},
        conversationIdToKey: {},
        chatConversations: [],
        chatConnectionStatus: null,
      }));

    return {
      startNewChat,
      openChatConversation,
      refreshChatConversations,
      handleRenameChatConversation,
      handleDeleteChatConversation,
      resetChatThreads,
    };
  }, [chat, turns]);
}
