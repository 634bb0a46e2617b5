import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeSocket } from "./testSupport/fakeSocket";
import { defaultChatTurnEnvironment, streamChatTurn, type ChatTurnHandlers } from "./driver";
import { CONNECTION_LOST, type ChatConnectionStatus } from "./connection";
import type { ChatFrameBatches, ChatSocketConstructor, ChatTurnCommands } from "./environment";
import { FRAME_TOO_LARGE, MAX_STREAM_FRAME_LENGTH } from "./inbox";
import { QUIET_TURN_LIMIT_MS } from "./quiet";
import type { ChatTurnControls } from "./controls";
import type { ChatConversation } from "../../shared/chatTypes";
import { savedConversation } from "./testSupport/conversation";
import { installFakeRenewer, renewedTo } from "../../client/testSupport/fakeRenewer";
import type { Renewal } from "../../client/tokenRenewal";

const saved = savedConversation({ role: "user" }, { role: "assistant" });
// What a poll finds while the answer is still being written.
const unanswered = savedConversation({ role: "user" });

function event(
  eventType: string,
  conversationSeq: number,
  turnSeq: number,
  payload: Record<string, unknown> = {},
  delivery = "live",
  turn = "t1",
) {
  return {
    type: "chat.event",
    event_type: eventType,
    event_id: `e${conversationSeq}`,
    conversation_id: "c1",
    turn_id: turn,
    conversation_seq: conversationSeq,
    turn_seq: turnSeq,
    delivery,
    payload,
  };
}
const delta = (seq: number, text: string, delivery = "live") =>
  event("answer_delta", seq, seq, { delta: text }, delivery);

type Harness = {
  promise: Promise<ChatConversation>;
  outcome: () => { resolved?: ChatConversation; rejected?: Error } | null;
  statuses: ChatConnectionStatus[];
  text: () => string;
  controls: () => ChatTurnControls;
  commands: { [K in keyof ChatTurnCommands]: ReturnType<typeof vi.fn> };
  abort: AbortController;
};

function startTurn(
  options: {
    appendTo?: string | null;
    commands?: Partial<Harness["commands"]>;
    handlers?: ChatTurnHandlers;
    batches?: ChatFrameBatches;
  } = {},
): Harness {
  const statuses: ChatConnectionStatus[] = [];
  let text = "";
  let controls: ChatTurnControls | null = null;
  const commands = {
    conversationGet: vi.fn(async () => unanswered),
    partialRecoveryStatus: vi.fn(async () => ({ status: "wait", retry_after_seconds: 2 })),
    partialRecover: vi.fn(async () => ({ status: "recovered" })),
    ...options.commands,
  };
  const abort = new AbortController();
  const environment = {
    ...defaultChatTurnEnvironment(),
    WebSocket: FakeSocket as unknown as ChatSocketConstructor,
    commands: commands as unknown as ChatTurnCommands,
    url: () => "ws://server/v1/chat-stream",
    batches: options.batches,
  };
  let outcome: { resolved?: ChatConversation; rejected?: Error } | null = null;
  const promise = streamChatTurn({
    accessToken: "token-1",
    message: "Hello?",
    handlers: {
      onDelta: (piece) => (text += piece),
      onAttemptReset: () => (text = ""),
      onConnectionStatus: (status) => statuses.push(status),
      onControlReady: (ready) => (controls = ready),
      ...options.handlers,
    },
    conversationId: options.appendTo ?? null,
    projectId: null,
    attachments: [],
    signal: abort.signal,
    environment,
  });
  promise.then(
    (resolved) => (outcome = { resolved }),
    (rejected: Error) => (outcome = { rejected }),
  );
  return {
    promise,
    outcome: () => outcome,
    statuses,
    text: () => text,
    controls: () => {
      if (!controls) throw new Error("no controls yet");
      return controls;
    },
    commands,
    abort,
  };
}

const flush = () => vi.advanceTimersByTimeAsync(0);
const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms);

async function openAndAck(turn = "t1"): Promise<FakeSocket> {
  await flush();
  const socket = FakeSocket.latest();
  socket.open();
  const start = socket.sent.find((frame) => frame.type === "start_turn" || frame.type === "append_turn")!;
  socket.receive({ type: "ack", request_id: start.request_id, conversation_id: "c1", turn_id: turn });
  return socket;
}

beforeEach(() => {
  vi.useFakeTimers();
  FakeSocket.reset();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("streamChatTurn: one turn", () => {
  it("authenticates, starts the turn, streams and ends with the done event's conversation", async () => {
    const turn = startTurn();
    const socket = await openAndAck();
    expect(socket.sent[0]).toMatchObject({ type: "authenticate", access_token: "token-1" });
    expect(socket.sent[1]).toMatchObject({
      type: "start_turn",
      conversation: { attachments: [], project_id: null, scoped_korvane_path: null },
      message: "Hello?",
    });
    socket.receive(delta(1, "Hi "));
    socket.receive(delta(2, "there"));
    socket.receive(event("done", 3, 3, { status: "completed", conversation: saved }));
    await flush();
    expect(turn.outcome()).toEqual({ resolved: saved });
    expect(turn.text()).toBe("Hi there");
    expect(socket.closedWith).toEqual({ code: 1000, reason: "done" });
    expect(turn.statuses).toEqual([{ state: "connected" }, null]);
  });

  it("appends after reading the baseline, and a done without conversation is fetched", async () => {
    const turn = startTurn({ appendTo: "c1" });
    const socket = await openAndAck();
    expect(socket.sent[1]).toMatchObject({
      type: "append_turn",
      conversation_id: "c1",
      message: "Hello?",
      attachments: [],
    });
    socket.receive(event("done", 41, 1, { status: "completed" }));
    await flush();
    expect(turn.commands.conversationGet).toHaveBeenCalledTimes(2);
    expect(turn.outcome()).toEqual({ resolved: unanswered });
  });

  it("stopping closes the socket with 4000 client-stop and rejects with an abort error", async () => {
    const turn = startTurn();
    const socket = await openAndAck();
    turn.abort.abort();
    await flush();
    expect(socket.closedWith).toEqual({ code: 4000, reason: "client-stop" });
    expect(turn.outcome()?.rejected).toMatchObject({ name: "AbortError", message: "Chat generation stopped." });
  });

  it("an unsequenced error frame fails the turn with its message", async () => {
    const turn = startTurn();
    const socket = await openAndAck();
    socket.receive({ type: "error", message: "Token expired." });
    await flush();
    expect(turn.outcome()?.rejected?.message).toBe("Token expired.");
  });
});

describe("streamChatTurn: a frame over the bound", () => {
  it("ends the turn with a clear error and asks the server to stop it", async () => {
    const turn = startTurn();
    const socket = await openAndAck();
    socket.receive(delta(1, "Hi "));
    socket.receive(delta(2, "x".repeat(MAX_STREAM_FRAME_LENGTH)));
    await flush();
    expect(turn.outcome()?.rejected?.message).toBe(FRAME_TOO_LARGE);
    expect(turn.text()).toBe("Hi ");
    expect(socket.sent.at(-1)).toMatchObject({ type: "cancel_turn", conversation_id: "c1", turn_id: "t1" });
    expect(socket.closedWith).toEqual({ code: 1000, reason: "done" });
  });
});

describe("streamChatTurn: frames apply in batches", () => {
  // Batches run when the test says; each frame applied costs one unit of the budget.
  function manualBatches(budget: number) {
    const runs: (() => void)[] = [];
    let clock = 0;
    const batches: ChatFrameBatches = { schedule: (run) => runs.push(run), now: () => clock++, budgetMs: budget };
    const runNext = () => runs.shift()?.();
    return { batches, runNext, queued: () => runs.length };
  }

  it("a stop during a flood reaches the server before the flood is applied, and the rest is dropped", async () => {
    const { batches, runNext } = manualBatches(100);
    const turn = startTurn({ batches });
    await flush();
    const socket = FakeSocket.latest();
    socket.open();
    const start = socket.sent.find((frame) => frame.type === "start_turn")!;
    socket.receive({ type: "ack", request_id: start.request_id, conversation_id: "c1", turn_id: "t1" });
    runNext();
    const flood = 20_000;
    for (let seq = 1; seq <= flood; seq += 1) socket.receive(delta(seq, "w "));
    runNext();
    const cancelled = turn
      .controls()
      .cancelTurn("user_requested")
      .catch((error: Error) => error.message);
    expect(socket.sent.at(-1)).toMatchObject({ type: "cancel_turn", reason: "user_requested" });
    expect(turn.text().length).toBeLessThan(flood * 2);
    turn.abort.abort();
    await flush();
    const shown = turn.text();
    runNext();
    runNext();
    expect(turn.text()).toBe(shown);
    expect(turn.outcome()?.rejected).toMatchObject({ name: "AbortError" });
    expect(await cancelled).toBe("Chat stream closed before command acknowledgement.");
  });
});

describe("streamChatTurn: reconnects", () => {
  it("a socket that closes before the ack restarts the same turn after 5 s", async () => {
    const turn = startTurn();
    await flush();
    const first = FakeSocket.latest();
    first.open();
    first.drop();
    expect(turn.statuses).toEqual([{ state: "reconnecting", retryInSeconds: 5 }]);
    await advance(2000);
    expect(turn.statuses.at(-1)).toEqual({ state: "reconnecting", retryInSeconds: 3 });
    await advance(3000);
    const second = FakeSocket.latest();
    expect(second).not.toBe(first);
    second.open();
    const [a, b] = [first.sent[1]!, second.sent[1]!];
    expect(b).toMatchObject({ type: "start_turn", request_id: a.request_id, idempotency_key: a.idempotency_key });
    expect(second.sent[0]!.request_id).not.toBe(first.sent[0]!.request_id);
  });

  it("a close mid-answer re-subscribes after the last accepted event and checks recovery 15 s later", async () => {
    const turn = startTurn();
    const socket = await openAndAck();
    socket.receive(delta(1, "Part "));
    socket.receive(delta(2, "one"));
    socket.drop();
    await advance(5000);
    const second = FakeSocket.latest();
    second.open();
    expect(second.sent.map((frame) => frame.type)).toEqual(["authenticate", "subscribe_conversation"]);
    expect(second.sent[1]).toMatchObject({ conversation_id: "c1", after_conversation_seq: 2 });
    second.receive({ type: "ack", request_id: second.sent[1]!.request_id, conversation_id: "c1" });
    expect(turn.statuses.at(-1)).toEqual({ state: "connected" });
    second.receive(delta(2, "one", "replay"));
    second.receive(delta(3, " two", "replay"));
    expect(turn.text()).toBe("Part one two");
    expect(turn.commands.partialRecoveryStatus).not.toHaveBeenCalled();
    await advance(10_000);
    expect(turn.commands.partialRecoveryStatus).toHaveBeenCalledWith("token-1", "c1", "t1");
  });

  it("a close after the done event does not reconnect", async () => {
    const turn = startTurn({ commands: { conversationGet: vi.fn(() => new Promise(() => {})) } });
    const socket = await openAndAck();
    socket.receive(event("done", 1, 1, { status: "completed" }));
    socket.drop();
    await advance(60_000);
    expect(FakeSocket.instances).toHaveLength(1);
    expect(turn.outcome()).toBeNull();
  });

  it("a drop after an in-turn error reconnects and the turn ends with its saved conversation", async () => {
    const turn = startTurn();
    const socket = await openAndAck();
    socket.receive(event("error", 1, 1, { message: "Search failed." }));
    socket.drop();
    await advance(5000);
    const second = FakeSocket.latest();
    second.open();
    second.receive(event("done", 2, 2, { status: "failed", conversation: saved }, "replay"));
    await flush();
    expect(turn.outcome()).toEqual({ resolved: saved });
  });
});

describe("streamChatTurn: a token the server refuses", () => {
  const refused = (socket: FakeSocket) => {
    socket.receive({
      type: "error",
      request_id: socket.sent[0]!.request_id,
      code: "token_expired",
      message: "Access token expired.",
    });
    socket.drop();
  };
  let removeRenewer = () => {};
  function renewTo(next: string | Renewal) {
    removeRenewer = installFakeRenewer(typeof next === "string" ? renewedTo(next) : next).remove;
  }
  afterEach(() => removeRenewer());

  it("a renewal that ends the session fails the turn with the server's message", async () => {
    renewTo({ kind: "ended" });
    const turn = startTurn();
    await flush();
    FakeSocket.latest().open();
    refused(FakeSocket.latest());
    await flush();
    expect(turn.outcome()?.rejected?.message).toBe("Access token expired.");
    expect(turn.statuses.at(-1)).toBeNull();
    expect(FakeSocket.instances).toHaveLength(1);
  });

  it("a running turn whose reconnect is refused goes on with the renewed token", async () => {
    renewTo("token-2");
    const turn = startTurn();
    const socket = await openAndAck();
    socket.receive(delta(1, "Part "));
    socket.drop();
    await advance(5000);
    const second = FakeSocket.latest();
    second.open();
    refused(second);
    await flush();
    const third = FakeSocket.latest();
    expect(third).not.toBe(second);
    third.open();
    expect(third.sent.map((frame) => [frame.type, frame.access_token])).toEqual([
      ["authenticate", "token-2"],
      ["subscribe_conversation", undefined],
    ]);
    third.receive({ type: "ack", request_id: third.sent[1]!.request_id, conversation_id: "c1" });
    third.receive(delta(2, "two"));
    expect(turn.text()).toBe("Part two");
    expect(turn.outcome()).toBeNull();
    await advance(15_000);
    expect(turn.commands.partialRecoveryStatus).toHaveBeenCalledWith("token-2", "c1", "t1");
  });
});

describe("streamChatTurn: replays", () => {
  it("a gap asks the socket for a replay, and a gap no replay fills goes to recovery", async () => {
    const turn = startTurn({
      commands: { partialRecoveryStatus: vi.fn(async () => ({ status: "already_terminal" })) },
    });
    const socket = await openAndAck();
    socket.receive(delta(1, "a"));
    const subscribes = () => socket.sent.filter((frame) => frame.type === "subscribe_conversation");
    const ackLatestSubscribe = () =>
      socket.receive({ type: "ack", request_id: subscribes().at(-1)!.request_id, conversation_id: "c1" });
    socket.receive(delta(3, "c"));
    socket.receive(delta(4, "d"));
    expect(subscribes()).toHaveLength(1);
    expect(subscribes()[0]).toMatchObject({ after_conversation_seq: 1 });
    // Each replay comes back without the missing event, until the connection gives up on the gap.
    for (const wait of [1000, 2000, 4000]) {
      ackLatestSubscribe();
      socket.receive(delta(5, "e"));
      await advance(wait);
    }
    ackLatestSubscribe();
    socket.receive(delta(6, "f"));
    await flush();
    expect(turn.commands.partialRecoveryStatus).toHaveBeenCalledTimes(1);
    expect(turn.outcome()).toEqual({ resolved: unanswered });
    expect(turn.text()).toBe("a");
  });
});

describe("streamChatTurn: a quiet turn", () => {
  it("posts the text it streamed before its socket closed, and ends with the recovered conversation", async () => {
    const partialRecoveryStatus = vi.fn(async () => ({ status: "needs_client_partial", retry_after_seconds: 1 }));
    const turn = startTurn({ commands: { partialRecoveryStatus } });
    const socket = await openAndAck();
    socket.receive(delta(1, "Half an ans"));
    socket.drop();
    await advance(10_001);
    expect(turn.commands.partialRecover).toHaveBeenCalledTimes(1);
    expect(turn.commands.partialRecover.mock.calls[0]).toEqual([
      "token-1",
      "c1",
      "t1",
      expect.objectContaining({ reason: "socket_closed", observed_answer_text: "Half an ans" }),
    ]);
    await flush();
    expect(turn.outcome()?.resolved).toBe(unanswered);
  });

  it("without a count, the turn's frame waits on its socket for one, and an earlier reply ends nothing", async () => {
    const asked = { role: "user", content: "Hello?" } as const;
    const earlier = savedConversation(asked, { role: "assistant", content: "Old" });
    const answered = savedConversation(asked, { role: "assistant", content: "Old" }, asked, {
      role: "assistant",
      content: "New",
    });
    const conversationGet = vi
      .fn()
      .mockRejectedValueOnce(new Error("offline"))
      .mockRejectedValueOnce(new Error("offline"))
      .mockResolvedValueOnce(earlier)
      .mockResolvedValueOnce(earlier)
      .mockResolvedValue(answered);
    const turn = startTurn({ appendTo: "c1", commands: { conversationGet } });
    await flush();
    const unread = FakeSocket.latest();
    unread.open();
    await flush();
    expect(unread.sentTypes()).toEqual(["authenticate"]);
    unread.drop();
    await advance(5_000);
    const eaten = FakeSocket.latest();
    eaten.open();
    await flush();
    expect(eaten.sentTypes()).toEqual(["authenticate", "append_turn"]);
    // The socket dies before the server reads the frame: the next poll finds only the earlier reply.
    eaten.drop();
    await advance(10_000);
    expect(conversationGet).toHaveBeenCalledTimes(4);
    expect(turn.outcome()).toBeNull();
    await advance(5_000);
    expect(turn.outcome()?.resolved).toBe(answered);
  });

  it("an appended turn whose frame never left is not ended by the reply to the same question asked before", async () => {
    const earlier = savedConversation({ role: "user", content: "Hello?" }, { role: "assistant", content: "Old" });
    const conversationGet = vi.fn().mockRejectedValueOnce(new Error("offline")).mockResolvedValue(earlier);
    const turn = startTurn({ appendTo: "c1", commands: { conversationGet } });
    await flush();
    FakeSocket.latest().drop();
    // The server is back before the reconnect: the poll finds only the earlier question's reply.
    await advance(10_001);
    expect(conversationGet).toHaveBeenCalledTimes(2);
    expect(turn.outcome()).toBeNull();
    FakeSocket.latest().open();
    expect(FakeSocket.latest().sentTypes()).toEqual(["authenticate", "append_turn"]);
  });

  it("a frame puts the quiet limit further off; at the limit the turn fails and asks nothing more", async () => {
    const partialRecoveryStatus = vi.fn(async () => ({ status: "wait" }));
    const turn = startTurn({ commands: { partialRecoveryStatus } });
    const socket = await openAndAck();
    socket.receive(delta(1, "Half"));
    await advance(QUIET_TURN_LIMIT_MS - 1000);
    socket.receive(delta(2, " an answer"));
    await advance(QUIET_TURN_LIMIT_MS - 1000);
    expect(turn.outcome()).toBeNull();
    await advance(1000);
    expect(turn.outcome()?.rejected?.message).toBe(CONNECTION_LOST);
    expect(turn.statuses.at(-1)).toBeNull();
    const asked = turn.commands.conversationGet.mock.calls.length + partialRecoveryStatus.mock.calls.length;
    await advance(60_000);
    expect(turn.commands.conversationGet.mock.calls.length + partialRecoveryStatus.mock.calls.length).toBe(asked);
  });
});

describe("streamChatTurn: a turn whose line keeps dropping", () => {
  // Each socket is taken again (its re-subscription acknowledged) and then drops, a minute apart; the turn sends
  // nothing more. The quiet runs from the last frame: neither a close nor a re-subscription puts its end further off.
  it("fails at the quiet limit after its last frame, however often the line drops", async () => {
    const turn = startTurn();
    let socket = await openAndAck();
    socket.receive(delta(1, "Half"));
    for (let elapsed = 0; elapsed < QUIET_TURN_LIMIT_MS - 60_000; elapsed += 60_000) {
      await advance(55_000);
      socket.drop();
      await advance(5000);
      socket = FakeSocket.latest();
      socket.open();
      socket.receive({ type: "ack", request_id: socket.sent[1]!.request_id, conversation_id: "c1" });
    }
    expect(turn.outcome()).toBeNull();
    await advance(60_000);
    expect(turn.outcome()?.rejected?.message).toBe(CONNECTION_LOST);
  });
});

describe("streamChatTurn: steer and cancel", () => {
  async function runningTurn() {
    const turn = startTurn();
    const socket = await openAndAck();
    return { turn, socket, controls: turn.controls() };
  }
  const lastSent = (socket: FakeSocket) => socket.sent.at(-1)!;

  it("steer resolves with the matching ack", async () => {
    const { socket, controls } = await runningTurn();
    const steered = controls.steerTurn("Also this");
    expect(lastSent(socket)).toMatchObject({
      type: "steer_turn",
      conversation_id: "c1",
      turn_id: "t1",
      message: "Also this",
      attachments: [],
    });
    socket.receive({ type: "ack", request_id: lastSent(socket).request_id, conversation_id: "c1", turn_id: "t1" });
    await expect(steered).resolves.toMatchObject({ conversationId: "c1", turnId: "t1" });
  });

  it("a cancel the server refuses fails alone, and the turn goes on", async () => {
    const { turn, socket, controls } = await runningTurn();
    const cancelled = controls.cancelTurn().catch((error: Error) => error.message);
    socket.receive({ type: "error", request_id: lastSent(socket).request_id, message: "Turn is not running." });
    await expect(cancelled).resolves.toBe("Turn is not running.");
    socket.receive(delta(1, "still here"));
    await flush();
    expect(turn.outcome()).toBeNull();
    expect(turn.text()).toBe("still here");
  });

  it("a user's stop after the acknowledgement closes with 4000 client-stop when the cancelled turn ends", async () => {
    const { turn, socket, controls } = await runningTurn();
    const cancelled = controls.cancelTurn();
    socket.receive({ type: "ack", request_id: lastSent(socket).request_id, conversation_id: "c1", turn_id: "t1" });
    await cancelled;
    socket.receive(event("done", 1, 1, { status: "cancelled", conversation: saved }));
    await flush();
    expect(turn.outcome()).toEqual({ resolved: saved });
    expect(socket.closedWith).toEqual({ code: 4000, reason: "client-stop" });
  });

  it("commands waiting when the turn settles fail, and a command without a socket fails at once", async () => {
    const { socket, controls } = await runningTurn();
    const waiting = controls.steerTurn("more").catch((error: Error) => error.message);
    socket.receive(event("done", 1, 1, { conversation: saved }));
    await expect(waiting).resolves.toBe("Chat stream closed before command acknowledgement.");
    await expect(controls.cancelTurn()).rejects.toThrow("Chat stream is not connected.");
  });
});
