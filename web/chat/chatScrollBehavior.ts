// The user's choice of how the chat scrolls while an answer streams, kept in local storage.
import { chatScrollBehaviorStorageKey } from "../client/constants";
import type { ChatScrollBehavior } from "./chatState";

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
