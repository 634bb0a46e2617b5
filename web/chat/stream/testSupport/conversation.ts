import type { ChatConversation, StoredChatMessage } from "../../../shared/chatTypes";

// A saved conversation "c1" holding the given messages, each filled out to a whole stored message.
export function savedConversation(...messages: Partial<StoredChatMessage>[]): ChatConversation {
  return {
    id: "c1",
    title: "Saved",
    created_at: "2026-01-01T00:00:00Z",
    updated_at: "2026-01-01T00:00:00Z",
    messages: messages.map((fields, index) => ({
      id: `m${index + 1}`,
      conversation_id: "c1",
      role: "user",
      content: "",
      ...fields,
    })),
  };
}
