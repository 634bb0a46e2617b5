// Chat turns on the server side: conversations and messages, the durable
// event log of each conversation (with its sequence numbers), live delivery
// to subscribed sockets, cancel, steer and partial recovery.
//
// A turn runs on server timers whatever happens to the socket that started
// it, so a client that reconnects can re-subscribe and get the events it
// missed as a replay.

import { randomUUID } from "node:crypto";
import { planAnswer, planText, titleFor } from "./assistant.js";
import { richGeneratedDocuments } from "./assistant/richTurn.js";
import type { ChatScript } from "./assistant.js";
import { chatMessage, conversationSummary } from "./records.js";
import { SlicedList } from "./sockets/slicedJson.js";
import { storedRecord } from "./state.js";
import type { AttachmentRef, ChatEvent, ChatSubscriber, Conversation, DevState, Message, Turn, User } from "./state.js";
import { stageDraftForActivity } from "./emailDrafts.js";

export function newMessage(
  state: DevState,
  conversation: Conversation,
  fields: Partial<Message> & Pick<Message, "role" | "content">,
): Message {
  return {
    // UUIDs, as the real server's: the page offers copy and feedback only on those.
    id: randomUUID(),
    conversationId: conversation.id,
    attachments: null,
    activities: null,
    citations: null,
    toolCallSummaries: null,
    errorDetails: null,
    completionStatus: null,
    recoveryDetails: null,
    generatedDocuments: null,
    feedback: null,
    createdAt: state.clock.iso(),
    ...fields,
  };
}

export function createConversation(
  state: DevState,
  user: User,
  options: { projectId: string | null; title: string | null; scopedKorvanePath: string | null },
): Conversation {
  const now = state.clock.iso();
  const conversation: Conversation = {
    id: state.ids.next("conv"),
    userId: user.id,
    projectId: options.projectId,
    title: options.title ?? "New chat",
    scopedKorvanePath: options.scopedKorvanePath,
    createdAt: now,
    updatedAt: now,
    messages: [],
    events: [],
    drafts: [],
  };
  state.conversations.set(conversation.id, conversation);
  return conversation;
}

export function turnKey(userId: string, idempotencyKey: string): string {
  return `${userId}\n${idempotencyKey}`;
}

export function runningTurnOf(state: DevState, conversationId: string): Turn | null {
  for (const turn of state.turns.values()) {
    if (turn.conversationId === conversationId && turn.status === "running") return turn;
  }
  return null;
}

/** A non-streaming exchange: the user message and the assistant's whole answer at once. */
export function replyNow(
  state: DevState,
  conversation: Conversation,
  message: string,
  attachments: AttachmentRef[] | null,
): void {
  conversation.messages.push(newMessage(state, conversation, { role: "user", content: message, attachments }));
  const plan = planAnswer(message, null);
  conversation.messages.push(
    newMessage(state, conversation, {
      role: "assistant",
      content: planText(plan),
      activities: plan.activities,
      citations: plan.citations,
    }),
  );
  if (conversation.title === "New chat") conversation.title = titleFor(message);
  conversation.updatedAt = state.clock.iso();
}

export function subscribe(state: DevState, conversationId: string, subscriber: ChatSubscriber): void {
  let subscribers = state.chatSubscribers.get(conversationId);
  if (!subscribers) {
    subscribers = new Set();
    state.chatSubscribers.set(conversationId, subscribers);
  }
  subscribers.add(subscriber);
}

export function unsubscribeEverywhere(state: DevState, subscriber: ChatSubscriber): void {
  for (const subscribers of state.chatSubscribers.values()) subscribers.delete(subscriber);
}

/** Event types whose frames carry the conversation as it is when they are sent. */
const CARRIES_CONVERSATION = new Set(["done", "cancelled"]);
/** Delta events that an ended turn keeps folded into one, when their payload is the delta alone. */
const FOLDED_TYPES = new Set(["answer_delta", "delta"]);
const EVENT_ID = /^evt_(\d+)$/;

function frameOf(
  event: Omit<ChatEvent, "folded">,
  delivery: "live" | "replay",
  conversation: Conversation,
): Record<string, unknown> {
  return {
    type: "chat.event",
    event_type: event.event_type,
    event_id: event.event_id,
    conversation_id: event.conversation_id,
    turn_id: event.turn_id,
    conversation_seq: event.conversation_seq,
    turn_seq: event.turn_seq,
    delivery,
    payload: CARRIES_CONVERSATION.has(event.event_type)
      ? { ...event.payload, conversation: slicedConversation(conversation) }
      : event.payload,
  };
}

/** The conversation as `chatConversation` gives it, its messages as they are now encoded a slice at a time when sent. */
function slicedConversation(conversation: Conversation): Record<string, unknown> {
  const messages = conversation.messages;
  return { ...conversationSummary(conversation), messages: new SlicedList(messages, chatMessage, messages.length) };
}

/** The frames of the conversation's durable events that `wanted` picks, in order; folded runs come out as sent. */
export function replayFrames(
  conversation: Conversation,
  wanted: (event: Pick<ChatEvent, "turn_id" | "conversation_seq">) => boolean,
): Record<string, unknown>[] {
  const frames: Record<string, unknown>[] = [];
  for (const event of conversation.events) {
    if (!event.folded) {
      if (wanted(event)) frames.push(frameOf(event, "replay", conversation));
      continue;
    }
    const { text, lengths, idSteps } = event.folded;
    let id = Number(EVENT_ID.exec(event.event_id)![1]);
    let at = 0;
    lengths.forEach((length, index) => {
      id += idSteps[index]!;
      const delta = text.slice(at, at + length);
      at += length;
      const one = {
        ...event,
        event_id: `evt_${id}`,
        conversation_seq: event.conversation_seq + index,
        turn_seq: event.turn_seq + index,
        payload: { delta },
      };
      if (wanted(one)) frames.push(frameOf(one, "replay", conversation));
    });
  }
  return frames;
}

function lastSeq(state: DevState, conversation: Conversation): number {
  // Read as stored: it is read for every event a turn sends.
  const events = storedRecord(state.conversations, conversation.id)?.events ?? conversation.events;
  const last = events[events.length - 1];
  if (!last) return 0;
  return last.conversation_seq + (last.folded ? last.folded.lengths.length - 1 : 0);
}

function foldable(event: ChatEvent): boolean {
  const keys = Object.keys(event.payload);
  return (
    FOLDED_TYPES.has(event.event_type) &&
    !event.folded &&
    EVENT_ID.test(event.event_id) &&
    keys.length === 1 &&
    typeof event.payload.delta === "string"
  );
}

/**
 * What an ended turn keeps: its deltas, which a client that reconnects may still ask for from any of them,
 * folded into one event per run, and neither the plan of what it was to send nor a second copy of its text. Only the conversation's last events are
 * folded, those after any other turn's, so the change written is the size of this turn.
 */
function settleEnded(state: DevState, conversation: Conversation, turn: Turn): void {
  state.turnPlans.delete(turn.id);
  // Its text is the assistant message's now.
  turn.answer = "";
  const events = conversation.events;
  // Read as stored: a long answer has as many events as deltas, and the tail below is built of plain copies.
  const stored = storedRecord(state.conversations, conversation.id)?.events ?? events;
  let start = stored.length;
  while (start > 0 && stored[start - 1]!.turn_id === turn.id) start -= 1;
  const tail: ChatEvent[] = [];
  let lastId = 0;
  for (const event of stored.slice(start)) {
    const run = tail[tail.length - 1];
    if (!foldable(event)) {
      tail.push(event);
      continue;
    }
    const delta = event.payload.delta as string;
    const id = Number(EVENT_ID.exec(event.event_id)![1]);
    if (run?.folded && run.event_type === event.event_type) {
      run.folded.text += delta;
      run.folded.lengths.push(delta.length);
      run.folded.idSteps.push(id - lastId);
    } else {
      tail.push({ ...event, payload: {}, folded: { text: delta, lengths: [delta.length], idSteps: [0] } });
    }
    lastId = id;
  }
  if (tail.length === stored.length - start) return;
  // Shortened, then pushed onto: the journal writes the new length and the new tail, not each place dropped.
  events.length = start;
  events.push(...tail);
}

function broadcast(state: DevState, conversationId: string, frame: Record<string, unknown>): void {
  for (const subscriber of state.chatSubscribers.get(conversationId) ?? []) subscriber.send(frame);
}

function emitDurable(
  state: DevState,
  conversation: Conversation,
  turn: Turn,
  eventType: string,
  payload: Record<string, unknown>,
): void {
  turn.turnSeq += 1;
  const event: ChatEvent = {
    event_id: state.ids.next("evt"),
    event_type: eventType,
    conversation_id: conversation.id,
    turn_id: turn.id,
    conversation_seq: lastSeq(state, conversation) + 1,
    turn_seq: turn.turnSeq,
    payload,
  };
  conversation.events.push(event);
  broadcast(state, conversation.id, frameOf(event, "live", conversation));
}

/** Transient events are sent live only, outside the durable sequence (negative numbers). */
function emitTransient(
  state: DevState,
  conversation: Conversation,
  turn: Turn,
  eventType: string,
  payload: Record<string, unknown>,
): void {
  broadcast(state, conversation.id, {
    type: "chat.event",
    event_type: eventType,
    event_id: state.ids.next("tevt"),
    conversation_id: conversation.id,
    turn_id: turn.id,
    conversation_seq: -1,
    turn_seq: -1,
    delivery: "live",
    payload,
  });
}

function emitTitle(state: DevState, conversation: Conversation, turn: Turn): void {
  broadcast(state, conversation.id, {
    type: "chat.event",
    event_type: "title",
    event_id: state.ids.next("tevt"),
    conversation_id: conversation.id,
    turn_id: turn.id,
    delivery: "live",
    payload: { conversation: conversationSummary(conversation) },
  });
}

export function startTurn(
  state: DevState,
  user: User,
  conversation: Conversation,
  request: { message: string; attachments: AttachmentRef[]; idempotencyKey: string; script: ChatScript | null },
): Turn {
  const needsTitle = conversation.messages.length === 0 && conversation.title === "New chat";
  conversation.messages.push(
    newMessage(state, conversation, { role: "user", content: request.message, attachments: request.attachments }),
  );
  conversation.updatedAt = state.clock.iso();
  const { events, ...plan } = planAnswer(request.message, request.script);
  const turn: Turn = {
    id: state.ids.next("turn"),
    conversationId: conversation.id,
    userId: user.id,
    status: "running",
    idempotencyKey: request.idempotencyKey,
    answer: "",
    turnSeq: 0,
    assistantMessageId: null,
    recoveryKeys: new Map(),
    steerKeys: new Set(),
    timer: null,
    run: {
      plan,
      nextStep: 0,
      delayMs: request.script?.frameDelayMs ?? state.settings.chat_frame_delay_ms,
      stepsPerTick: Math.max(1, Math.floor(request.script?.stepsPerTick ?? 1)),
      needsTitle,
      pauses: new Set(request.script?.pauseBeforeSteps ?? []),
      paused: false,
    },
  };
  state.turns.set(turn.id, turn);
  state.turnPlans.set(turn.id, events);
  state.turnKeys.set(turnKey(user.id, request.idempotencyKey), turn.id);
  if (turn.run.plan.title) conversation.title = turn.run.plan.title;
  scheduleNext(state, conversation, turn);
  return turn;
}

function scheduleNext(state: DevState, conversation: Conversation, turn: Turn): void {
  const run = turn.run;
  // Looked up again when the timer fires: what the state's maps hand out is what notes the turn's changes for the state file.
  const { id: conversationId } = conversation;
  const { id: turnId } = turn;
  turn.timer = state.schedule(run.delayMs, () =>
    step(state, state.conversations.get(conversationId)!, state.turns.get(turnId)!),
  );
}

function step(state: DevState, conversation: Conversation, turn: Turn): void {
  turn.timer = null;
  for (let sent = 0; sent < turn.run.stepsPerTick; sent += 1) {
    if (turn.run.pauses.delete(turn.run.nextStep)) {
      turn.run.paused = true;
      return;
    }
    if (!advance(state, conversation, turn)) return;
  }
  scheduleNext(state, conversation, turn);
}

/** Lets every paused running turn go on to its next pause or its end; returns how many there were. */
export function resumeTurns(state: DevState): number {
  let resumed = 0;
  for (const turn of state.turns.values()) {
    if (!turn.run.paused || turn.status !== "running") continue;
    turn.run.paused = false;
    resumed += 1;
    scheduleNext(state, state.conversations.get(turn.conversationId)!, turn);
  }
  return resumed;
}

// Sends the turn's next event; false once the turn has ended or stopped.
function advance(state: DevState, conversation: Conversation, turn: Turn): boolean {
  if (turn.status !== "running") return false;
  const run = turn.run;
  if (run.plan.abandonAfterSteps !== null && run.nextStep >= run.plan.abandonAfterSteps) {
    // The server lost the turn: nothing more is sent or saved until a client recovers it.
    turn.status = "interrupted";
    return false;
  }
  const planned = state.turnPlans.get(turn.id)?.[run.nextStep];
  if (!planned) {
    finish(state, conversation, turn);
    return false;
  }
  run.nextStep += 1;
  if (planned.event_type === "done" || planned.event_type === "cancelled") {
    finish(state, conversation, turn, planned);
    return false;
  }
  if (planned.transient) {
    emitTransient(state, conversation, turn, planned.event_type, planned.payload);
  } else {
    if (planned.event_type === "answer_delta" || planned.event_type === "delta") {
      turn.answer += String(planned.payload.delta ?? "");
    }
    if (planned.event_type === "attempt_reset") turn.answer = "";
    if (planned.event_type === "activity") stageDraftForActivity(conversation, planned.payload);
    emitDurable(state, conversation, turn, planned.event_type, planned.payload);
  }
  if (run.needsTitle) {
    run.needsTitle = false;
    if (conversation.title === "New chat") conversation.title = titleFor(conversation.messages[0]?.content ?? "");
    emitTitle(state, conversation, turn);
  }
  return true;
}

function saveAssistantMessage(state: DevState, conversation: Conversation, turn: Turn, fields: Partial<Message>): void {
  const run = turn.run;
  const message = newMessage(state, conversation, {
    role: "assistant",
    content: turn.answer,
    activities: run.plan.activities,
    citations: run.plan.citations,
    ...fields,
  });
  conversation.messages.push(message);
  conversation.updatedAt = state.clock.iso();
  turn.assistantMessageId = message.id;
}

function finish(
  state: DevState,
  conversation: Conversation,
  turn: Turn,
  terminal?: { event_type: string; payload: Record<string, unknown> },
): void {
  const plan = turn.run.plan;
  if (terminal?.event_type === "cancelled") {
    saveAssistantMessage(state, conversation, turn, { completionStatus: "incomplete" });
    turn.status = "cancelled";
    emitDurable(state, conversation, turn, "cancelled", { ...terminal.payload });
    settleEnded(state, conversation, turn);
    return;
  }
  const failed = plan.status === "failed" || terminal?.payload.status === "failed";
  if (failed) {
    const message = plan.errorMessage ?? "The assistant could not finish this answer.";
    emitDurable(state, conversation, turn, "error", { message });
    saveAssistantMessage(state, conversation, turn, { errorDetails: message, completionStatus: "incomplete" });
    turn.status = "failed";
  } else {
    const documents = plan.generatesDocuments ? richGeneratedDocuments(conversation.id, conversation.title) : null;
    saveAssistantMessage(
      state,
      conversation,
      turn,
      documents ? { generatedDocuments: documents as Message["generatedDocuments"] } : {},
    );
    turn.status = "completed";
  }
  emitDurable(state, conversation, turn, "done", {
    status: failed ? "failed" : "completed",
    ...(terminal?.payload ?? {}),
  });
  settleEnded(state, conversation, turn);
}

export function cancelTurn(state: DevState, turn: Turn): void {
  const conversation = state.conversations.get(turn.conversationId)!;
  state.cancel(turn.timer);
  turn.timer = null;
  finish(state, conversation, turn, { event_type: "cancelled", payload: {} });
}

export function steerTurn(state: DevState, turn: Turn, message: string, attachments: AttachmentRef[]): void {
  const conversation = state.conversations.get(turn.conversationId)!;
  conversation.messages.push(newMessage(state, conversation, { role: "user", content: message, attachments }));
  emitDurable(state, conversation, turn, "thinking_status", { message: "Taking your new message into account." });
}

/** A lost turn saved from the answer text the client saw. */
export function recoverTurn(
  state: DevState,
  turn: Turn,
  observed: { text: string; reason: string; generation: number },
): void {
  const conversation = state.conversations.get(turn.conversationId)!;
  turn.answer = observed.text;
  saveAssistantMessage(state, conversation, turn, {
    completionStatus: "incomplete",
    recoveryDetails: {
      source: "client_partial",
      reason: observed.reason,
      observed_generation: observed.generation,
      recovered_at: state.clock.iso(),
    },
  });
  turn.status = "recovered";
  emitDurable(state, conversation, turn, "done", { status: "recovered" });
  settleEnded(state, conversation, turn);
}

/**
 * Turns still running when the server stopped: each ends with the answer text it had streamed, kept as an
 * incomplete answer recovered by the server, and a `done` event that says so to a client that subscribes again.
 */
export function settleTurnsCutOff(state: DevState): void {
  for (const turn of state.turns.values()) {
    if (turn.status !== "running") continue;
    const conversation = state.conversations.get(turn.conversationId)!;
    saveAssistantMessage(state, conversation, turn, {
      completionStatus: "incomplete",
      recoveryDetails: { source: "server_partial", reason: "server_restart", recovered_at: state.clock.iso() },
    });
    turn.status = "recovered";
    emitDurable(state, conversation, turn, "done", { status: "recovered" });
    settleEnded(state, conversation, turn);
  }
}
