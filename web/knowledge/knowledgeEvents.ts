// The knowledge events channel: one socket per access token that resumes after the highest event id it
// has accepted, and hands each valid change to its consumer.
import { openReconnectingSocket } from "../client/reconnectingSocket";
import { renewOnUnauthorizedClose, tokenAccepted } from "../client/tokenRenewal";
import { apiSocketUrl } from "../client/runtime";
import { newRequestId } from "../client/requestId";

export type KnowledgeChange = {
  type: "knowledge.event";
  event_id: number;
  event_type: string;
  action: string;
  path: string;
  parent_path: string | null;
  payload: Record<string, unknown>;
  created_at?: string;
};

export type KnowledgeEventHandlers = {
  onEvent?: (event: KnowledgeChange) => void;
  onSyncRequired?: () => void;
  onError?: (message: string) => void;
};

const SOCKET_FAILED = "Knowledge event socket failed.";

export function knowledgeEventsUrl(): string {
  return apiSocketUrl("/knowledge/events");
}

export function knowledgeReconnectDelayMs(attempt: number): number {
  return Math.min(15_000, 1000 * 2 ** Math.min(Math.max(0, attempt), 4));
}

function textOr(value: unknown, fallback: string): string {
  if (value === undefined || value === null) return fallback;
  return String(value);
}

export function parseKnowledgeEvent(value: unknown): KnowledgeChange | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const frame = value as Record<string, unknown>;
  if (frame.type !== "knowledge.event") return null;
  const eventId = frame.event_id === undefined ? 0 : Number(frame.event_id);
  if (!Number.isFinite(eventId) || eventId <= 0) return null;
  if (typeof frame.path !== "string") return null;
  const payload = frame.payload;
  const event: KnowledgeChange = {
    type: "knowledge.event",
    event_id: eventId,
    event_type: textOr(frame.event_type, "knowledge.file_changed"),
    action: textOr(frame.action, "changed"),
    path: frame.path,
    parent_path: typeof frame.parent_path === "string" ? frame.parent_path : null,
    payload:
      typeof payload === "object" && payload !== null && !Array.isArray(payload)
        ? (payload as Record<string, unknown>)
        : {},
  };
  if (typeof frame.created_at === "string") event.created_at = frame.created_at;
  return event;
}

export function openKnowledgeEventSocket(accessToken: string, handlers: KnowledgeEventHandlers = {}): () => void {
  // Kept across reconnects of this socket and never lowered, so a reconnect resumes where it stopped.
  let afterId = 0;
  let closed = false;
  const socket = openReconnectingSocket({
    url: knowledgeEventsUrl,
    authFrame: () => ({
      type: "authenticate",
      request_id: newRequestId(),
      access_token: accessToken,
      after_id: afterId,
    }),
    backoffMs: knowledgeReconnectDelayMs,
    onMessage: (value, channel) => {
      if (closed || typeof value !== "object" || value === null) return;
      const frame = value as Record<string, unknown>;
      switch (frame.type) {
        case "ack":
          channel.resetBackoff();
          tokenAccepted(accessToken);
          return;
        case "heartbeat":
          return;
        case "sync_required":
          handlers.onSyncRequired?.();
          return;
        case "error":
          handlers.onError?.(typeof frame.message === "string" ? frame.message : SOCKET_FAILED);
          return;
      }
      const event = parseKnowledgeEvent(frame);
      if (!event) return;
      afterId = Math.max(afterId, event.event_id);
      handlers.onEvent?.(event);
    },
    onError: () => {
      if (!closed) handlers.onError?.(SOCKET_FAILED);
    },
    onClose: renewOnUnauthorizedClose(accessToken),
  });
  return () => {
    closed = true;
    socket.close();
  };
}
