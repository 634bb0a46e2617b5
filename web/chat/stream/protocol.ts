// The frames of the chat stream socket: the client commands, the server's acks, errors and sequenced
// chat events, and the flattening of an event envelope into one frame for the reducer.
import { apiSocketUrl } from "../../client/runtime";

export type Delivery = "live" | "replay";

// A server frame after flattening: the event type as `type`, the envelope's metadata, then the payload.
export type ChatStreamFrame = { type: string } & Record<string, unknown>;

export type ChatEventMeta = {
  eventId: string | null;
  conversationId: string | null;
  turnId: string | null;
  conversationSeq: number | null;
  turnSeq: number | null;
  delivery: Delivery | null;
};

export type CloseFrame = { code: number; reason: string };

export const CLIENT_STOP_CLOSE: CloseFrame = { code: 4000, reason: "client-stop" };
export const TURN_DONE_CLOSE: CloseFrame = { code: 1000, reason: "done" };
export const MONITOR_CLOSE: CloseFrame = { code: 1000, reason: "app-socket-closed" };

// Asked at every connect, so that a server switch applies to the next socket.
export function chatStreamUrl(): string {
  return apiSocketUrl("/chat-stream");
}

export { newRequestId } from "../../client/requestId";

// The envelope keys a payload may not override: the reducer trusts them for ordering and ownership.
const ENVELOPE_KEYS = new Set([
  "type",
  "event_id",
  "conversation_id",
  "turn_id",
  "conversation_seq",
  "turn_seq",
  "delivery",
]);

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isDelivery(value: unknown): value is Delivery {
  return value === "live" || value === "replay";
}

function withPayload(head: Record<string, unknown>, payload: Record<string, unknown>): ChatStreamFrame {
  const frame: Record<string, unknown> = { ...head };
  for (const [key, value] of Object.entries(payload)) {
    if (!ENVELOPE_KEYS.has(key)) frame[key] = value;
  }
  return frame as ChatStreamFrame;
}

// One parsed server message in, the frame the reducer reads out, or null when it must be ignored.
export function parseChatEventFrame(value: unknown): ChatStreamFrame | null {
  if (!isRecord(value) || typeof value.type !== "string") return null;
  if (value.type !== "chat.event") {
    // A terminal event outside an envelope carries no sequence numbers: only the envelope may end a turn.
    if (value.type === "done" || value.type === "cancelled") return null;
    return value as ChatStreamFrame;
  }
  const { event_type: eventType, payload } = value;
  if (typeof eventType !== "string" || !isRecord(payload)) return null;
  const conversationId = value.conversation_id;
  const turnId = value.turn_id;
  if (typeof conversationId !== "string" || typeof turnId !== "string") return null;
  if (eventType === "title") {
    const head: Record<string, unknown> = { type: eventType };
    if (typeof value.event_id === "string") head.event_id = value.event_id;
    head.conversation_id = conversationId;
    head.turn_id = turnId;
    return withPayload(head, payload);
  }
  const { event_id: eventId, conversation_seq: conversationSeq, turn_seq: turnSeq, delivery } = value;
  if (typeof eventId !== "string") return null;
  if (!Number.isInteger(conversationSeq) || !Number.isInteger(turnSeq) || !isDelivery(delivery)) return null;
  return withPayload(
    {
      type: eventType,
      event_id: eventId,
      conversation_id: conversationId,
      turn_id: turnId,
      conversation_seq: conversationSeq,
      turn_seq: turnSeq,
      delivery,
    },
    payload,
  );
}

function stringOrNull(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

function numberOrNull(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

export function chatEventMeta(frame: Record<string, unknown>): ChatEventMeta {
  return {
    eventId: stringOrNull(frame.event_id),
    conversationId: stringOrNull(frame.conversation_id),
    turnId: stringOrNull(frame.turn_id),
    conversationSeq: numberOrNull(frame.conversation_seq),
    turnSeq: numberOrNull(frame.turn_seq),
    delivery: isDelivery(frame.delivery) ? frame.delivery : null,
  };
}

// Client frames, keys in the order the server documents them.

export function authenticateFrame(requestId: string, accessToken: string) {
  return { type: "authenticate", request_id: requestId, access_token: accessToken };
}

export type TurnIdentity = { requestId: string; idempotencyKey: string };

export function startTurnFrame(
  turn: TurnIdentity,
  request: { attachments: unknown[]; projectId: string | null; message: string },
) {
  return {
    type: "start_turn",
    request_id: turn.requestId,
    idempotency_key: turn.idempotencyKey,
    conversation: { attachments: request.attachments, project_id: request.projectId, scoped_korvane_path: null },
    message: request.message,
  };
}

export function appendTurnFrame(
  turn: TurnIdentity,
  request: { conversationId: string; message: string; attachments: unknown[] },
) {
  return {
    type: "append_turn",
    request_id: turn.requestId,
    idempotency_key: turn.idempotencyKey,
    conversation_id: request.conversationId,
    message: request.message,
    attachments: request.attachments,
  };
}

export function subscribeConversationFrame(requestId: string, conversationId: string, afterConversationSeq: number) {
  return {
    type: "subscribe_conversation",
    request_id: requestId,
    conversation_id: conversationId,
    after_conversation_seq: afterConversationSeq,
  };
}

export function steerTurnFrame(
  ids: { idempotencyKey: string; requestId: string },
  target: { conversationId: string; turnId: string },
  message: string,
  attachments: unknown[],
) {
  return {
    type: "steer_turn",
    idempotency_key: ids.idempotencyKey,
    conversation_id: target.conversationId,
    turn_id: target.turnId,
    message,
    attachments,
    request_id: ids.requestId,
  };
}

export function cancelTurnFrame(requestId: string, target: { conversationId: string; turnId: string }, reason: string) {
  return {
    type: "cancel_turn",
    conversation_id: target.conversationId,
    turn_id: target.turnId,
    reason,
    request_id: requestId,
  };
}
