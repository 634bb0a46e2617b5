// The composer's own state per chat (draft and attachments) and the chat's mode and scroll behaviour, whose
// choice is kept between pages.
import { useMemo } from "react";
import type { ComposerAttachmentsUpdate } from "../shared/composerTypes";
import { getActiveChatProjectTarget } from "./chatProjectsStore";
import { storeChatScrollBehavior } from "./chatScrollBehavior";
import { emptyThread, type ChatMode, type ChatScrollBehavior, type DraftUpdate } from "./chatState";
import type { ChatStateAccess } from "./useChatState";

export function useChatComposerState(chat: ChatStateAccess) {
  return useMemo(() => {
    const { state, commit, updateThread } = chat;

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

    const setChatMode = (mode: ChatMode) => commit((current) => ({ ...current, chatMode: mode }));
    const setChatScrollBehavior = (behavior: ChatScrollBehavior) => {
      storeChatScrollBehavior(behavior);
      commit((current) => ({ ...current, chatScrollBehavior: behavior }));
    };

    return { setComposerDraft, setComposerAttachments, setChatMode, setChatScrollBehavior };
  }, [chat]);
}
