// The chats' projects: moving a conversation into another project, and chats left by a deleted project.
import { useMemo, useRef } from "react";
import { formatErrorMessage } from "../shared/errorMessage";
import { sortByUpdated } from "./model/chatText";
import { targetOf } from "./chatState";
import type { ChatStateAccess } from "./useChatState";

export function useChatProjectMoves(chat: ChatStateAccess) {
  const moveSequenceRef = useRef(new Map<string, number>());

  return useMemo(() => {
    const { services, selectTarget, session, state, commit, updateThread, setAppError, upsertRow, threadKeyOf } = chat;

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

    return { handleMoveChatConversation, handleProjectDeleted };
  }, [chat]);
}
