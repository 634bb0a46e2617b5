// The per-turn stream state and the one decision taken for every incoming frame: accept it, drop it as a
// duplicate, or ask for a replay to fill a gap; and the pure parts of partial-answer recovery.
// No React, no timers, no sockets: the driver carries out the actions.
import { chatEventMeta, type ChatEventMeta, type ChatStreamFrame } from "./protocol";
import type { ChatConversation, ChatConversationSummary, StreamActivity } from "../../shared/chatTypes";

export type ChatStreamState = {
  currentConversationId: string | null;
  lastConversationSeq: number;
  lastTurnSeqByTurnId: Record<string, number>;
  streamedAnswerText: string;
  // The last characters of the streamed answer, so that a repeat check need not flatten the whole of it.
  streamedAnswerTail: string;
  observedPartialText: string;
  observedGeneration: number;
  lastResetEventId: string | null;
  lastClientEventId: string | null;
  activeTurnId: string | null;
  pendingTransientAnswerDelta: boolean;
  // What transient deltas put on screen that no durable delta has confirmed yet, in order. Only this
  // text may be taken off a durable delta: anything else on screen was already counted once.
  pendingTransientText: string;
  turnSettled: boolean;
};

export type ChatWarning = { message: string; turnsRemaining: number | null };

// An activity event as the stream gives it, with its message always there.
export type ChatActivityRecord = StreamActivity & { message: string };

export type ChatStreamAction =
  | { kind: "schedule-idle-polling"; reason: "ack_conversation_id" | "conversation_id_seen" | "title_conversation" }
  | { kind: "connected" }
  | { kind: "ack"; meta: ChatEventMeta }
  | { kind: "emit-delta"; delta: string; meta: ChatEventMeta }
  | { kind: "emit-thinking-delta"; delta: string; meta: ChatEventMeta }
  | { kind: "emit-warning"; warning: ChatWarning; meta: ChatEventMeta }
  | { kind: "emit-activity"; activity: ChatActivityRecord; meta: ChatEventMeta }
  | { kind: "emit-attempt-reset"; message: string; meta: ChatEventMeta }
  | { kind: "emit-error"; message: string; meta: ChatEventMeta }
  | { kind: "emit-title"; conversation: ChatConversationSummary; meta: ChatEventMeta }
  | { kind: "request-replay"; reason: "conversation_seq_gap" | "turn_seq_gap" }
  | { kind: "resolve-with"; conversation: ChatConversation }
  | { kind: "resolve-by-fetch"; terminalStatus: string | null }
  | { kind: "reject"; message: string }
  | { kind: "stream-error"; message: string }
  | { kind: "drop"; reason: DropReason };

export type DropReason =
  | "turn_settled_live_delta"
  | "incomplete_chat_event_meta"
  | "mismatched_conversation"
  | "duplicate_conversation_seq"
  | "duplicate_turn_seq"
  | "duplicate_live_delta"
  | "other_turn_delta";

export type ReduceOptions = { originalConversationId: string | null };
export type ReduceResult = { state: ChatStreamState; actions: ChatStreamAction[] };

export const CLOSED_BEFORE_CONVERSATION = "Chat WebSocket closed before a final conversation was returned.";

export function createChatStreamState(conversationId: string | null): ChatStreamState {
  return {
    currentConversationId: conversationId,
    lastConversationSeq: 0,
    lastTurnSeqByTurnId: {},
    streamedAnswerText: "",
    streamedAnswerTail: "",
    observedPartialText: "",
    observedGeneration: 0,
    lastResetEventId: null,
    lastClientEventId: null,
    activeTurnId: null,
    pendingTransientAnswerDelta: false,
    pendingTransientText: "",
    turnSettled: false,
  };
}

function copyState(state: ChatStreamState): ChatStreamState {
  return { ...state, lastTurnSeqByTurnId: { ...state.lastTurnSeqByTurnId } };
}

export function isCompleteChatEventMeta(meta: ChatEventMeta): boolean {
  return (
    meta.conversationId !== null &&
    meta.turnId !== null &&
    meta.conversationSeq !== null &&
    meta.turnSeq !== null &&
    meta.delivery !== null
  );
}

function isTransient(frame: ChatStreamFrame, meta: ChatEventMeta): boolean {
  return (
    meta.delivery === "live" &&
    frame.type === "answer_delta" &&
    meta.conversationSeq !== null &&
    meta.conversationSeq < 0
  );
}

// A frame of a turn other than the active one: it counts in the sequences but shows nothing and ends
// nothing (an append re-subscribed from 0 replays the conversation's older turns).
function isOtherTurn(state: ChatStreamState, meta: ChatEventMeta): boolean {
  return state.activeTurnId !== null && meta.turnId !== state.activeTurnId;
}

// Once the turn's conversation is known, a frame naming another one (by its id, or by the conversation an
// acknowledgement, title or ending carries) is not this turn's, whatever its sequence numbers say.
function namesOtherConversation(state: ChatStreamState, frame: ChatStreamFrame): boolean {
  const current = state.currentConversationId;
  if (current === null) return false;
  if (typeof frame.conversation_id === "string" && frame.conversation_id !== current) return true;
  const carried = frame.conversation;
  if (typeof carried !== "object" || carried === null) return false;
  const id = (carried as { id?: unknown }).id;
  return typeof id === "string" && id !== current;
}

function clearPendingTransient(state: ChatStreamState): void {
  state.pendingTransientAnswerDelta = false;
  state.pendingTransientText = "";
}

export function reduceChatStreamEvent(
  given: ChatStreamState,
  frame: ChatStreamFrame,
  options: ReduceOptions,
): ReduceResult {
  const meta = chatEventMeta(frame);
  const transient = isTransient(frame, meta);
  const sequenced = (meta.delivery === "live" || meta.delivery === "replay") && !transient;
  const actions: ChatStreamAction[] = [];

  if (transient && given.turnSettled)
    return { state: given, actions: [{ kind: "drop", reason: "turn_settled_live_delta" }] };
  if (namesOtherConversation(given, frame))
    return { state: given, actions: [{ kind: "drop", reason: "mismatched_conversation" }] };

  if (frame.type === "ack") {
    const state = copyState(given);
    if (typeof frame.conversation_id === "string") {
      state.currentConversationId = frame.conversation_id;
      actions.push({ kind: "schedule-idle-polling", reason: "ack_conversation_id" });
    }
    actions.push({ kind: "connected" });
    if (meta.turnId !== null) state.activeTurnId = meta.turnId;
    actions.push({ kind: "ack", meta });
    return { state, actions };
  }

  if (frame.type === "error" && !sequenced) {
    const message = typeof frame.message === "string" ? frame.message : "Chat stream command failed.";
    return { state: given, actions: [{ kind: "stream-error", message }] };
  }

  const state = copyState(given);
  if (sequenced) {
    const verdict = sequenceFrame(state, meta, options);
    if (verdict) return { state: verdict.keepAdjustments ? state : given, actions: [verdict.action] };
    actions.push({ kind: "schedule-idle-polling", reason: "conversation_id_seen" });
  } else {
    if (typeof frame.conversation_id === "string") {
      state.currentConversationId = frame.conversation_id;
      actions.push({ kind: "schedule-idle-polling", reason: "conversation_id_seen" });
    }
    if (meta.conversationSeq !== null && meta.conversationSeq > state.lastConversationSeq) {
      state.lastConversationSeq = meta.conversationSeq;
    }
  }

  const otherTurn = isOtherTurn(state, meta) && frame.type !== "title";
  if (otherTurn) {
    if (transient) return { state: given, actions: [{ kind: "drop", reason: "other_turn_delta" }] };
    return { state, actions };
  }

  const next = applyEvent(state, frame, meta, transient, given);
  if (next === "duplicate_live_delta")
    return { state: given, actions: [{ kind: "drop", reason: "duplicate_live_delta" }] };
  return { state: next.state, actions: [...actions, ...next.actions] };
}

// The ordering rules of a sequenced frame. Returns the verdict when the frame is not accepted; on
// acceptance it has moved the sequences on and returns null.
function sequenceFrame(
  state: ChatStreamState,
  meta: ChatEventMeta,
  options: ReduceOptions,
): { action: ChatStreamAction; keepAdjustments: boolean } | null {
  if (!isCompleteChatEventMeta(meta)) {
    return { action: { kind: "drop", reason: "incomplete_chat_event_meta" }, keepAdjustments: false };
  }
  const conversationId = meta.conversationId as string;
  const turnId = meta.turnId as string;
  const conversationSeq = meta.conversationSeq as number;
  const turnSeq = meta.turnSeq as number;
  if (state.currentConversationId !== null && state.currentConversationId !== conversationId) {
    return { action: { kind: "drop", reason: "mismatched_conversation" }, keepAdjustments: false };
  }
  // Without an acknowledgement (withheld or lost) the first live event names the turn: a conversation
  // runs one turn at a time, so live events belong to the turn this call started.
  if (state.activeTurnId === null && meta.delivery === "live") state.activeTurnId = turnId;

  const isActive = state.activeTurnId === turnId;
  // Baseline adoption: the client does not know how many events the conversation had before its turn.
  // A turn's events are contiguous, so the first one seen places the turn's start; events of the turn
  // that were missed then show as a gap and are replayed instead of being skipped.
  if (
    options.originalConversationId !== null &&
    state.lastConversationSeq === 0 &&
    isActive &&
    conversationSeq > 1 &&
    turnSeq >= 1 &&
    conversationSeq - turnSeq >= 0
  ) {
    state.lastConversationSeq = conversationSeq - turnSeq;
  }

  // The durable twin of a pending transient delta was never sent on its own: the next event skips it.
  const lastTurnSeq = state.lastTurnSeqByTurnId[turnId] ?? 0;
  if (
    state.pendingTransientAnswerDelta &&
    isActive &&
    conversationSeq === state.lastConversationSeq + 2 &&
    turnSeq === lastTurnSeq + 2
  ) {
    state.lastConversationSeq += 1;
    state.lastTurnSeqByTurnId[turnId] = lastTurnSeq + 1;
    clearPendingTransient(state);
  }

  if (conversationSeq !== state.lastConversationSeq + 1) {
    const action: ChatStreamAction =
      conversationSeq <= state.lastConversationSeq
        ? { kind: "drop", reason: "duplicate_conversation_seq" }
        : { kind: "request-replay", reason: "conversation_seq_gap" };
    return { action, keepAdjustments: true };
  }
  const turnLast = state.lastTurnSeqByTurnId[turnId] ?? 0;
  if (turnSeq !== turnLast + 1) {
    const action: ChatStreamAction =
      turnSeq <= turnLast
        ? { kind: "drop", reason: "duplicate_turn_seq" }
        : { kind: "request-replay", reason: "turn_seq_gap" };
    return { action, keepAdjustments: true };
  }

  state.currentConversationId = conversationId;
  state.lastConversationSeq = conversationSeq;
  state.lastTurnSeqByTurnId[turnId] = turnSeq;
  if (isActive) state.lastClientEventId = meta.eventId;
  return null;
}

function applyEvent(
  state: ChatStreamState,
  frame: ChatStreamFrame,
  meta: ChatEventMeta,
  transient: boolean,
  given: ChatStreamState,
): ReduceResult | "duplicate_live_delta" {
  const actions: ChatStreamAction[] = [];
  switch (frame.type) {
    case "answer_delta":
    case "delta": {
      if (typeof frame.delta !== "string") break;
      // A transient the text already ends with is a repeat, or one overtaken by its durable twin. Dropping
      // it loses nothing: its durable twin still comes, and only unconfirmed transient text is taken off it.
      if (transient && frame.delta !== "" && answerEndsWith(given, frame.delta)) {
        return "duplicate_live_delta";
      }
      const appended = appendAnswerDelta(state, frame.delta, meta, transient ? "transient" : "durable");
      if (appended.delta !== null) actions.push({ kind: "emit-delta", delta: appended.delta, meta });
      return { state: appended.state, actions };
    }
    case "attempt_reset": {
      state.streamedAnswerText = "";
      state.streamedAnswerTail = "";
      state.observedPartialText = "";
      clearPendingTransient(state);
      state.observedGeneration += 1;
      state.lastResetEventId = meta.eventId;
      state.lastClientEventId = meta.eventId;
      const message = typeof frame.message === "string" ? frame.message : "Retrying the assistant response...";
      actions.push({ kind: "emit-attempt-reset", message, meta });
      break;
    }
    case "error":
      if (typeof frame.message === "string") actions.push({ kind: "emit-error", message: frame.message, meta });
      break;
    case "thinking_delta":
      if (typeof frame.delta === "string") actions.push({ kind: "emit-thinking-delta", delta: frame.delta, meta });
      break;
    case "thinking_status":
    case "warning":
      if (typeof frame.message === "string") {
        const turnsRemaining = typeof frame.turns_remaining === "number" ? frame.turns_remaining : null;
        actions.push({ kind: "emit-warning", warning: { message: frame.message, turnsRemaining }, meta });
      }
      break;
    case "activity":
    case "tool_call":
      if (typeof frame.message === "string") actions.push({ kind: "emit-activity", activity: activityOf(frame), meta });
      break;
    case "title": {
      const conversation = frame.conversation;
      if (typeof conversation !== "object" || conversation === null) break;
      const id = (conversation as Record<string, unknown>).id;
      if (typeof id === "string") state.currentConversationId = id;
      actions.push({ kind: "schedule-idle-polling", reason: "title_conversation" });
      actions.push({ kind: "emit-title", conversation: conversation as ChatConversationSummary, meta });
      break;
    }
    case "done":
    case "cancelled":
      actions.push(...terminalActions(state, frame));
      break;
  }
  return { state, actions };
}

function terminalActions(state: ChatStreamState, frame: ChatStreamFrame): ChatStreamAction[] {
  const terminalStatus =
    frame.type === "cancelled" ? "cancelled" : typeof frame.status === "string" ? frame.status : null;
  state.turnSettled = true;
  const conversation = frame.conversation;
  if (
    typeof conversation === "object" &&
    conversation !== null &&
    typeof (conversation as { id?: unknown }).id === "string"
  ) {
    return [{ kind: "resolve-with", conversation: conversation as ChatConversation }];
  }
  if (state.currentConversationId !== null) return [{ kind: "resolve-by-fetch", terminalStatus }];
  if (terminalStatus === "cancelled" || terminalStatus === "failed") {
    return [{ kind: "reject", message: CLOSED_BEFORE_CONVERSATION }];
  }
  return [];
}

function textOrNull(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

function activityOf(frame: ChatStreamFrame): ChatActivityRecord {
  return {
    message: frame.message as string,
    activity: textOrNull(frame.activity),
    count: typeof frame.count === "number" ? frame.count : null,
    path: textOrNull(frame.path),
    filename: textOrNull(frame.filename),
    title: textOrNull(frame.title),
    display_title: textOrNull(frame.display_title),
    action: textOrNull(frame.action),
    tool: textOrNull(frame.tool),
    source_path: textOrNull(frame.source_path),
    destination_path: textOrNull(frame.destination_path),
  };
}

const answerTailLength = 1024;

// Whether the streamed answer ends with `text`, read from its kept end when that holds enough of it.
function answerEndsWith(state: ChatStreamState, text: string): boolean {
  const tail = state.streamedAnswerTail;
  if (text.length <= tail.length || tail.length === state.streamedAnswerText.length) return tail.endsWith(text);
  return state.streamedAnswerText.endsWith(text);
}

function commonPrefixLength(a: string, b: string): number {
  const limit = Math.min(a.length, b.length);
  let index = 0;
  while (index < limit && a.charCodeAt(index) === b.charCodeAt(index)) index += 1;
  return index;
}

// Adds answer text to the state. A transient delta is shown at once and remembered as unconfirmed; a
// durable delta first gives back what unconfirmed transient text already showed of it, so its twin is
// never shown twice. Durable text is never trimmed against anything else: the sequence numbers have
// already removed repeated events, and a delta that merely begins like the text ends is new text.
export function appendAnswerDelta(
  given: ChatStreamState,
  delta: string,
  meta: ChatEventMeta,
  kind: "transient" | "durable",
): { delta: string | null; state: ChatStreamState } {
  const state = copyState(given);
  let kept = delta;
  if (kind === "transient") {
    state.pendingTransientAnswerDelta = true;
    state.pendingTransientText += delta;
  } else if (state.pendingTransientText !== "") {
    const pending = state.pendingTransientText;
    const shared = commonPrefixLength(pending, delta);
    kept = delta.slice(shared);
    // Confirmed as far as the durable text matches; a twin that differs ends the unconfirmed text.
    state.pendingTransientText = shared === delta.length ? pending.slice(shared) : "";
    state.pendingTransientAnswerDelta = state.pendingTransientText !== "";
  } else {
    state.pendingTransientAnswerDelta = false;
  }
  if (kept === "") return { delta: null, state };
  state.streamedAnswerText += kept;
  state.streamedAnswerTail = (state.streamedAnswerTail + kept).slice(-answerTailLength);
  if (given.activeTurnId === null || meta.turnId === given.activeTurnId) {
    state.observedPartialText += kept;
    if (meta.eventId !== null) state.lastClientEventId = meta.eventId;
  }
  return { delta: kept, state };
}

// The length of the longest end of `shown` that `incoming` begins with, in UTF-16 code units.
export function suffixPrefixOverlap(shown: string, incoming: string): number {
  for (let length = Math.min(shown.length, incoming.length); length > 0; length -= 1) {
    if (shown.endsWith(incoming.slice(0, length))) return length;
  }
  return 0;
}

export type PartialRecoveryDecision =
  | { kind: "poll-terminal" }
  | { kind: "reschedule"; retryAfterSeconds: number }
  | { kind: "recover" }
  | { kind: "noop" };

export function decidePartialRecovery(
  status: unknown,
  context: { hasObservedPartialText: boolean; retryAfterSeconds: unknown },
): PartialRecoveryDecision {
  const retry =
    typeof context.retryAfterSeconds === "number" && Number.isFinite(context.retryAfterSeconds)
      ? context.retryAfterSeconds
      : 0;
  const reschedule: PartialRecoveryDecision = { kind: "reschedule", retryAfterSeconds: Math.max(1, retry) };
  switch (status) {
    case "already_terminal":
      return { kind: "poll-terminal" };
    case "wait":
    case "server_recovering":
      return reschedule;
    case "needs_client_partial":
      return context.hasObservedPartialText ? { kind: "recover" } : reschedule;
    default:
      return { kind: "noop" };
  }
}

export type ChatPartialRecoveryRequest = {
  idempotency_key: string;
  reason: string;
  observed_answer_text: string;
  observed_conversation_seq: number;
  observed_turn_seq: number | null;
  observed_generation: number;
  last_reset_event_id: string | null;
  last_client_event_id: string | null;
};

export function buildPartialRecoveryPayload(
  state: ChatStreamState,
  request: { idempotencyKey: string; recoveryReason: string },
): ChatPartialRecoveryRequest {
  const turnSeq = state.activeTurnId === null ? undefined : state.lastTurnSeqByTurnId[state.activeTurnId];
  return {
    idempotency_key: request.idempotencyKey,
    reason: request.recoveryReason,
    observed_answer_text: state.observedPartialText,
    observed_conversation_seq: state.lastConversationSeq,
    observed_turn_seq: turnSeq ?? null,
    observed_generation: state.observedGeneration,
    last_reset_event_id: state.lastResetEventId,
    last_client_event_id: state.lastClientEventId,
  };
}

export function partialRecoveryReason(trigger: string): "socket_closed" | "client_idle_timeout" {
  return trigger === "socket_close" ? "socket_closed" : "client_idle_timeout";
}

export function hasAssistantReplyAfter(conversation: ChatConversation, baseline: number | null): boolean {
  const messages = Array.isArray(conversation.messages) ? conversation.messages : [];
  const from = baseline ?? 0;
  for (let index = Math.max(0, from); index < messages.length; index += 1) {
    if (messages[index]?.role === "assistant") return true;
  }
  return false;
}
