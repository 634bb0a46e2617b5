import { describe, expect, it } from "vitest";
import { parseChatEventFrame, type ChatStreamFrame } from "./protocol";
import { savedConversation } from "./testSupport/conversation";
import {
  buildPartialRecoveryPayload,
  createChatStreamState,
  decidePartialRecovery,
  hasAssistantReplyAfter,
  partialRecoveryReason,
  reduceChatStreamEvent,
  suffixPrefixOverlap,
  type ChatStreamAction,
  type ChatStreamState,
} from "./reducer";

type EventOptions = { delivery?: "live" | "replay"; turn?: string; conversation?: string; id?: string };

let eventCounter = 0;

// A server envelope, flattened as the driver hands it to the reducer.
function ev(
  eventType: string,
  conversationSeq: number,
  turnSeq: number,
  payload: Record<string, unknown> = {},
  options: EventOptions = {},
): ChatStreamFrame {
  eventCounter += 1;
  const frame = parseChatEventFrame({
    type: "chat.event",
    event_type: eventType,
    event_id: options.id ?? `e${conversationSeq}-${eventCounter}`,
    conversation_id: options.conversation ?? "c1",
    turn_id: options.turn ?? "t1",
    conversation_seq: conversationSeq,
    turn_seq: turnSeq,
    delivery: options.delivery ?? "live",
    payload,
  });
  if (!frame) throw new Error("fixture frame did not parse");
  return frame;
}

const delta = (seq: number, turnSeq: number, text: string, options?: EventOptions) =>
  ev("answer_delta", seq, turnSeq, { delta: text }, options);
const transient = (text: string, options?: EventOptions) => ev("answer_delta", -1, -1, { delta: text }, options);
const ack = (conversation = "c1", turn = "t1"): ChatStreamFrame => ({
  type: "ack",
  request_id: "r",
  conversation_id: conversation,
  turn_id: turn,
});

function describeAction(action: ChatStreamAction): string | null {
  switch (action.kind) {
    case "schedule-idle-polling":
      return null;
    case "emit-delta":
    case "emit-thinking-delta":
      return `${action.kind}:${action.delta}`;
    case "emit-warning":
      return `${action.kind}:${action.warning.message}:${action.warning.turnsRemaining}`;
    case "emit-activity":
      return `${action.kind}:${action.activity.message}:${action.activity.path}:${action.activity.count}`;
    case "emit-attempt-reset":
    case "emit-error":
    case "reject":
    case "stream-error":
      return `${action.kind}:${action.message}`;
    case "emit-title":
      return `${action.kind}:${String(action.conversation.title)}`;
    case "request-replay":
    case "drop":
      return `${action.kind}:${action.reason}`;
    case "resolve-with":
      return `${action.kind}:${action.conversation.id}`;
    case "resolve-by-fetch":
      return `${action.kind}:${action.terminalStatus}`;
    default:
      return action.kind;
  }
}

function run(
  frames: ChatStreamFrame[],
  appendTo: string | null = null,
): { state: ChatStreamState; actions: string[]; text: string } {
  let state = createChatStreamState(appendTo);
  const actions: string[] = [];
  let text = "";
  for (const frame of frames) {
    const result = reduceChatStreamEvent(state, frame, { originalConversationId: appendTo });
    state = result.state;
    for (const action of result.actions) {
      if (action.kind === "emit-delta") text += action.delta;
      if (action.kind === "emit-attempt-reset") text = "";
      const described = describeAction(action);
      if (described !== null) actions.push(described);
    }
  }
  return { state, actions, text };
}

type Row = [string, ChatStreamFrame[], string[], Partial<ChatStreamState>, (string | null)?];

const conversation = { id: "c1", title: "Saved", messages: [] };

const rows: Row[] = [
  [
    "new conversation: ack then three events in order",
    [ack(), delta(1, 1, "Hel"), delta(2, 2, "lo"), ev("done", 3, 3, { status: "completed", conversation })],
    ["connected", "ack", "emit-delta:Hel", "emit-delta:lo", "resolve-with:c1"],
    {
      currentConversationId: "c1",
      lastConversationSeq: 3,
      activeTurnId: "t1",
      turnSettled: true,
      observedPartialText: "Hello",
    },
  ],
  [
    "duplicate by conversation sequence is dropped",
    [ack(), delta(1, 1, "a"), delta(2, 2, "b"), delta(2, 2, "b")],
    ["connected", "ack", "emit-delta:a", "emit-delta:b", "drop:duplicate_conversation_seq"],
    { lastConversationSeq: 2, streamedAnswerText: "ab" },
  ],
  [
    "duplicate by turn sequence is dropped",
    [ack(), delta(1, 1, "a"), delta(2, 1, "a again")],
    ["connected", "ack", "emit-delta:a", "drop:duplicate_turn_seq"],
    { lastConversationSeq: 1, lastTurnSeqByTurnId: { t1: 1 } },
  ],
  [
    "a gap in the conversation sequence asks for a replay and shows nothing",
    [ack(), delta(1, 1, "a"), delta(2, 2, "b"), delta(3, 3, "c"), delta(5, 5, "e")],
    ["connected", "ack", "emit-delta:a", "emit-delta:b", "emit-delta:c", "request-replay:conversation_seq_gap"],
    { lastConversationSeq: 3, streamedAnswerText: "abc" },
  ],
  [
    "a gap in the turn sequence asks for a replay",
    [ack(), delta(1, 1, "a"), delta(2, 3, "c")],
    ["connected", "ack", "emit-delta:a", "request-replay:turn_seq_gap"],
    { lastConversationSeq: 1 },
  ],
  [
    "append: the first event of the turn fixes the baseline",
    [ack(), delta(41, 1, "x"), delta(42, 2, "y")],
    ["connected", "ack", "emit-delta:x", "emit-delta:y"],
    { lastConversationSeq: 42 },
    "c1",
  ],
  [
    "append: a first event seen mid-turn asks for the turn's missed events instead of skipping them",
    [ack(), delta(43, 3, "z")],
    ["connected", "ack", "request-replay:conversation_seq_gap"],
    { lastConversationSeq: 40 },
    "c1",
  ],
  [
    "append re-subscribed from 0: older turns count but show nothing and end nothing",
    [
      ack("c1", "t9"),
      delta(1, 1, "old answer", { turn: "t1", delivery: "replay" }),
      ev("done", 2, 2, { status: "completed", conversation }, { turn: "t1", delivery: "replay" }),
      delta(3, 1, "new", { turn: "t9", delivery: "replay" }),
    ],
    ["connected", "ack", "emit-delta:new"],
    { lastConversationSeq: 3, turnSettled: false, observedPartialText: "new" },
    "c1",
  ],
  [
    "cancelled of another turn leaves the active turn running",
    [ack("c1", "t2"), ev("cancelled", 1, 1, { conversation }, { turn: "t1" })],
    ["connected", "ack"],
    { turnSettled: false },
  ],
  [
    "cancelled of this turn resolves with its conversation",
    [ack(), ev("cancelled", 1, 1, { conversation })],
    ["connected", "ack", "resolve-with:c1"],
    { turnSettled: true },
  ],
  [
    "done without conversation but a known conversation resolves by fetch",
    [ack(), ev("done", 1, 1, { status: "failed" })],
    ["connected", "ack", "resolve-by-fetch:failed"],
    { turnSettled: true },
  ],
  [
    "live transient then its live durable twin shows the text once",
    [ack(), delta(1, 1, "The answer "), transient("is 1"), delta(2, 2, "is 1"), delta(3, 3, "1.")],
    ["connected", "ack", "emit-delta:The answer ", "emit-delta:is 1", "emit-delta:1."],
    { streamedAnswerText: "The answer is 11.", pendingTransientAnswerDelta: false, pendingTransientText: "" },
  ],
  [
    "replayed twin of a transient shown before the drop is not shown again",
    [
      ack(),
      delta(1, 1, "A "),
      transient("quick fox"),
      delta(2, 2, "quick fox", { delivery: "replay" }),
      delta(3, 3, " jumps", { delivery: "replay" }),
    ],
    ["connected", "ack", "emit-delta:A ", "emit-delta:quick fox", "emit-delta: jumps"],
    { observedPartialText: "A quick fox jumps" },
  ],
  [
    "a replayed delta that only begins like the text ends keeps every character",
    [ack(), delta(1, 1, "The total is 1"), delta(2, 2, "1.", { delivery: "replay" })],
    ["connected", "ack", "emit-delta:The total is 1", "emit-delta:1."],
    { streamedAnswerText: "The total is 11." },
  ],
  [
    "a replayed twin wholly inside the unconfirmed transient text emits nothing",
    [
      ack(),
      transient("one two"),
      delta(1, 1, "one", { delivery: "replay" }),
      delta(2, 2, " two", { delivery: "replay" }),
      delta(3, 3, " three"),
    ],
    ["connected", "ack", "emit-delta:one two", "emit-delta: three"],
    { streamedAnswerText: "one two three" },
  ],
  [
    "a twin that begins with the transient text shows only the rest",
    [ack(), transient("Hel"), delta(1, 1, "Hello")],
    ["connected", "ack", "emit-delta:Hel", "emit-delta:lo"],
    { streamedAnswerText: "Hello", pendingTransientText: "" },
  ],
  [
    "a second transient equal to the unconfirmed text is a duplicate",
    [ack(), transient("abc"), transient("abc"), delta(1, 1, "abc")],
    ["connected", "ack", "emit-delta:abc", "drop:duplicate_live_delta"],
    { streamedAnswerText: "abc" },
  ],
  [
    "a transient overtaken by its durable twin is dropped",
    [ack(), delta(1, 1, "one "), delta(2, 2, "two "), transient("two "), transient("three"), delta(3, 3, "three")],
    ["connected", "ack", "emit-delta:one ", "emit-delta:two ", "drop:duplicate_live_delta", "emit-delta:three"],
    { streamedAnswerText: "one two three", pendingTransientText: "" },
  ],
  [
    "a transient repeating the end of a long answer is dropped",
    [ack(), delta(1, 1, "x".repeat(3000)), delta(2, 2, "the end"), transient("the end")],
    ["connected", "ack", `emit-delta:${"x".repeat(3000)}`, "emit-delta:the end", "drop:duplicate_live_delta"],
    { streamedAnswerText: `${"x".repeat(3000)}the end` },
  ],
  [
    "a transient repeating more of a long answer than its last kilobyte is dropped",
    [ack(), delta(1, 1, "y".repeat(3000)), delta(2, 2, `${"z".repeat(1500)}.`), transient(`y${"z".repeat(1500)}.`)],
    [
      "connected",
      "ack",
      `emit-delta:${"y".repeat(3000)}`,
      `emit-delta:${"z".repeat(1500)}.`,
      "drop:duplicate_live_delta",
    ],
    { pendingTransientText: "" },
  ],
  [
    "a transient that ends otherwise than a long answer is shown",
    [ack(), delta(1, 1, "w".repeat(3000)), delta(2, 2, "one"), transient(`${"w".repeat(1200)}two`)],
    ["connected", "ack", `emit-delta:${"w".repeat(3000)}`, "emit-delta:one", `emit-delta:${"w".repeat(1200)}two`],
    { pendingTransientText: `${"w".repeat(1200)}two` },
  ],
  [
    "a live durable delta repeating the end of the text is appended whole",
    [ack(), delta(1, 1, "ha"), delta(2, 2, "ha")],
    ["connected", "ack", "emit-delta:ha", "emit-delta:ha"],
    { streamedAnswerText: "haha" },
  ],
  [
    "the server skips the transient's twin: the next event is accepted",
    [ack(), delta(1, 1, "a"), transient("b"), delta(3, 3, "c")],
    ["connected", "ack", "emit-delta:a", "emit-delta:b", "emit-delta:c"],
    { lastConversationSeq: 3, lastTurnSeqByTurnId: { t1: 3 }, streamedAnswerText: "abc" },
  ],
  [
    "attempt reset voids the answer and counts the generation",
    [ack(), delta(1, 1, "wrong"), ev("attempt_reset", 2, 2, {}, { id: "reset-1" }), delta(3, 3, "right")],
    [
      "connected",
      "ack",
      "emit-delta:wrong",
      "emit-attempt-reset:Retrying the assistant response...",
      "emit-delta:right",
    ],
    { observedGeneration: 1, lastResetEventId: "reset-1", observedPartialText: "right", streamedAnswerText: "right" },
  ],
  [
    "an unsequenced error fails the turn; a sequenced one is only shown",
    [ack(), ev("error", 1, 1, { message: "Tool failed" }), { type: "error", message: "Bad frame" }, { type: "error" }],
    [
      "connected",
      "ack",
      "emit-error:Tool failed",
      "stream-error:Bad frame",
      "stream-error:Chat stream command failed.",
    ],
    { lastConversationSeq: 1 },
  ],
  [
    "a transient after the turn settled is dropped",
    [ack(), ev("done", 1, 1, { conversation }), transient("late")],
    ["connected", "ack", "resolve-with:c1", "drop:turn_settled_live_delta"],
    { streamedAnswerText: "" },
  ],
  [
    "an event of another conversation is dropped",
    [ack(), delta(1, 1, "x", { conversation: "c2" })],
    ["connected", "ack", "drop:mismatched_conversation"],
    { lastConversationSeq: 0 },
  ],
  [
    "in a new chat, a second ack, a title or an ending naming another conversation is not this turn's",
    [
      ack(),
      ack("c2"),
      { type: "title", conversation: { id: "c2", title: "Other" } },
      { type: "title", conversation_id: "c2", conversation: { id: "c2", title: "Other" } },
      ev("done", 1, 1, { status: "completed", conversation: { id: "c2", title: "Other", messages: [] } }),
      { type: "done", conversation: { id: "c2", messages: [] } },
      delta(1, 1, "mine"),
    ],
    [
      "connected",
      "ack",
      "drop:mismatched_conversation",
      "drop:mismatched_conversation",
      "drop:mismatched_conversation",
      "drop:mismatched_conversation",
      "drop:mismatched_conversation",
      "emit-delta:mine",
    ],
    { currentConversationId: "c1", lastConversationSeq: 1, turnSettled: false },
  ],
  [
    "an append turn keeps its conversation against a bare frame of another",
    [{ type: "delta", conversation_id: "c2", conversation_seq: 90, delta: "theirs" }, ack("c1"), delta(41, 1, "mine")],
    ["drop:mismatched_conversation", "connected", "ack", "emit-delta:mine"],
    { currentConversationId: "c1", lastConversationSeq: 41 },
    "c1",
  ],
  [
    "without an ack the first live event names the turn",
    [delta(1, 1, "a", { turn: "t5" }), ev("done", 2, 2, { conversation }, { turn: "t5" })],
    ["emit-delta:a", "resolve-with:c1"],
    { activeTurnId: "t5", currentConversationId: "c1" },
  ],
  [
    "reasoning, warnings, activities and titles reach their actions",
    [
      ack(),
      ev("thinking_delta", 1, 1, { delta: "hmm" }),
      ev("warning", 2, 2, { message: "Slow", turns_remaining: 2 }),
      ev("thinking_status", 3, 3, { message: "Searching" }),
      ev("activity", 4, 4, { message: "Read a.md", path: "w/a.md", count: 1 }),
      ev("tool_call", 5, 5, { message: "Ran", count: "many" }),
      parseChatEventFrame({
        type: "chat.event",
        event_type: "title",
        conversation_id: "c1",
        turn_id: "t1",
        payload: { conversation: { id: "c1", title: "Plans" } },
      })!,
    ],
    [
      "connected",
      "ack",
      "emit-thinking-delta:hmm",
      "emit-warning:Slow:2",
      "emit-warning:Searching:null",
      "emit-activity:Read a.md:w/a.md:1",
      "emit-activity:Ran:null:null",
      "emit-title:Plans",
    ],
    { lastConversationSeq: 5 },
  ],
];

describe("reduceChatStreamEvent", () => {
  it.each(rows)("%s", (_name, frames, expectedActions, expectedState, appendTo = null) => {
    const { state, actions } = run(frames, appendTo);
    expect(actions).toEqual(expectedActions);
    expect(state).toMatchObject(expectedState);
  });

  it("done with status failed, no conversation and no conversation id rejects; completed does nothing", () => {
    const terminal = (status: string): ChatStreamFrame => ({
      type: "done",
      event_id: "e1",
      conversation_id: null,
      turn_id: "t1",
      status,
    });
    const failed = reduceChatStreamEvent(createChatStreamState(null), terminal("failed"), {
      originalConversationId: null,
    });
    expect(failed.actions).toEqual([
      { kind: "reject", message: "Chat WebSocket closed before a final conversation was returned." },
    ]);
    const completed = reduceChatStreamEvent(createChatStreamState(null), terminal("completed"), {
      originalConversationId: null,
    });
    expect(completed.actions).toEqual([]);
  });

  it("never changes the state it was given", () => {
    const first = run([ack(), delta(1, 1, "a")]).state;
    const frozen = structuredClone(first);
    reduceChatStreamEvent(first, delta(2, 2, "b"), { originalConversationId: null });
    reduceChatStreamEvent(first, ev("attempt_reset", 2, 2), { originalConversationId: null });
    expect(first).toEqual(frozen);
  });

  it("asks for idle polling when the conversation becomes known", () => {
    let state = createChatStreamState(null);
    const reasons: string[] = [];
    for (const frame of [
      ack(),
      delta(1, 1, "a"),
      parseChatEventFrame({
        type: "chat.event",
        event_type: "title",
        conversation_id: "c1",
        turn_id: "t1",
        payload: { conversation: { id: "c1" } },
      })!,
    ]) {
      const result = reduceChatStreamEvent(state, frame, { originalConversationId: null });
      state = result.state;
      for (const action of result.actions) if (action.kind === "schedule-idle-polling") reasons.push(action.reason);
    }
    expect(reasons).toEqual([
      "ack_conversation_id",
      "conversation_id_seen",
      "conversation_id_seen",
      "title_conversation",
    ]);
  });
});

describe("parseChatEventFrame", () => {
  const envelope = {
    type: "chat.event",
    event_type: "answer_delta",
    event_id: "e1",
    conversation_id: "c1",
    turn_id: "t1",
    conversation_seq: 1,
    turn_seq: 1,
    delivery: "live",
    payload: { delta: "x" },
  };

  it.each([
    ["without turn_seq", { ...envelope, turn_seq: undefined }],
    ["with an array payload", { ...envelope, payload: ["x"] }],
    ["with a fractional sequence number", { ...envelope, conversation_seq: 1.5 }],
    ["with an unknown delivery", { ...envelope, delivery: "later" }],
    ["without event_type", { ...envelope, event_type: undefined }],
    ["a bare done", { type: "done", conversation: {} }],
    ["a bare cancelled", { type: "cancelled" }],
    ["not an object", "ack"],
    ["an object without type", { request_id: "r" }],
  ])("discards a frame %s", (_name, value) => {
    expect(parseChatEventFrame(value)).toBeNull();
  });

  it("flattens an envelope; payload keys never override its metadata", () => {
    const frame = parseChatEventFrame({
      ...envelope,
      payload: { delta: "x", conversation_seq: 99, turn_id: "other", type: "done" },
    });
    expect(frame).toEqual({
      type: "answer_delta",
      event_id: "e1",
      conversation_id: "c1",
      turn_id: "t1",
      conversation_seq: 1,
      turn_seq: 1,
      delivery: "live",
      delta: "x",
    });
  });

  it("accepts a title without sequence numbers and passes other bare frames unchanged", () => {
    const title = parseChatEventFrame({
      type: "chat.event",
      event_type: "title",
      conversation_id: "c1",
      turn_id: "t1",
      payload: { conversation: { id: "c1" } },
    });
    expect(title).toEqual({ type: "title", conversation_id: "c1", turn_id: "t1", conversation: { id: "c1" } });
    const bare = { type: "ack", request_id: "r1", conversation_id: "c1" };
    expect(parseChatEventFrame(bare)).toBe(bare);
  });
});

describe("partial recovery helpers", () => {
  it.each([
    ["already_terminal", false, 0, { kind: "poll-terminal" }],
    ["wait", false, 4, { kind: "reschedule", retryAfterSeconds: 4 }],
    ["server_recovering", false, undefined, { kind: "reschedule", retryAfterSeconds: 1 }],
    ["needs_client_partial", false, 0.5, { kind: "reschedule", retryAfterSeconds: 1 }],
    ["needs_client_partial", true, 0, { kind: "recover" }],
    ["something_new", true, 0, { kind: "noop" }],
  ])("status %s (partial text seen: %s, retry %s)", (status, seen, retry, expected) => {
    expect(decidePartialRecovery(status, { hasObservedPartialText: seen, retryAfterSeconds: retry })).toEqual(expected);
  });

  it("builds the recovery body from exactly what the user saw, generation included", () => {
    const { state } = run([
      ack(),
      delta(1, 1, "old"),
      ev("attempt_reset", 2, 2, {}, { id: "r1" }),
      transient("fresh "),
      delta(3, 3, "fresh ", { id: "d3" }),
      delta(4, 4, "11.", { id: "d4", delivery: "replay" }),
    ]);
    expect(buildPartialRecoveryPayload(state, { idempotencyKey: "k", recoveryReason: "socket_closed" })).toEqual({
      idempotency_key: "k",
      reason: "socket_closed",
      observed_answer_text: "fresh 11.",
      observed_conversation_seq: 4,
      observed_turn_seq: 4,
      observed_generation: 1,
      last_reset_event_id: "r1",
      last_client_event_id: "d4",
    });
    expect(
      buildPartialRecoveryPayload(createChatStreamState(null), { idempotencyKey: "k", recoveryReason: "x" })
        .observed_turn_seq,
    ).toBeNull();
  });

  it("names the recovery reason by its trigger", () => {
    expect(["socket_close", "ack_conversation_id", "wait", "replay_gap"].map(partialRecoveryReason)).toEqual([
      "socket_closed",
      "client_idle_timeout",
      "client_idle_timeout",
      "client_idle_timeout",
    ]);
  });

  it.each([
    ["a reply at the baseline", [{ role: "user" }, { role: "user" }, { role: "assistant" }], 2, true],
    ["only an older reply", [{ role: "user" }, { role: "assistant" }, { role: "user" }], 2, false],
    ["no baseline looks everywhere", [{ role: "assistant" }], null, true],
    ["no messages", [], null, false],
  ])("hasAssistantReplyAfter: %s", (_name, messages, baseline, expected) => {
    expect(hasAssistantReplyAfter(savedConversation(...messages), baseline)).toBe(expected);
  });

  it("suffixPrefixOverlap measures in UTF-16 code units", () => {
    expect(suffixPrefixOverlap("is 1", "1.")).toBe(1);
    expect(suffixPrefixOverlap("abc", "abc")).toBe(3);
    expect(suffixPrefixOverlap("abc", "xyz")).toBe(0);
    expect(suffixPrefixOverlap("a😀", "😀b")).toBe(2);
  });
});
