import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { globalClock } from "./testSupport/globalClock";
import { createQuietRecovery } from "./quiet";
import { CLOSED_BEFORE_CONVERSATION, createChatStreamState, type ChatStreamState } from "./reducer";
import type { ChatTurnCommands } from "./environment";

const clock = globalClock;

const user = (content = "") => ({ role: "user", content });
const assistant = { role: "assistant" };
const unanswered = { id: "c1", messages: [user()] };
const saved = { id: "c1", messages: [user(), assistant] };
const never = new Promise<never>(() => {});
// A reply that comes this many milliseconds after the request.
class Late {
  constructor(
    readonly ms: number,
    readonly value: unknown,
  ) {}
}

// Each command answers with its list in turn, the last one again and again; an Error is thrown.
type Replies = readonly unknown[];
type Setup = {
  state?: Partial<ChatStreamState>;
  appendTo?: string;
  get?: Replies;
  status?: Replies;
  recover?: Replies;
  // Whether the turn's frame has left at the start (it has, unless said); a "send" step sends it.
  sent?: boolean;
  // Only log lines of these kinds are compared.
  show?: readonly string[];
};
type Step =
  | ["idle", string]
  | ["check", string, number]
  | ["wait", number]
  | ["fetch", string]
  | ["baseline"]
  | ["reset"]
  | ["send"]
  | ["settle"];

function replier(replies: Replies | undefined) {
  let index = 0;
  return async () => {
    const reply = replies?.[Math.min(index++, replies.length - 1)];
    if (reply instanceof Late) {
      await new Promise((done) => setTimeout(done, reply.ms));
      return reply.value;
    }
    if (reply instanceof Error) throw reply;
    return reply === never ? never : reply;
  };
}

// Plays the steps and logs, by the second they happen, the commands sent and how the turn ended.
async function play(setup: Setup, steps: Step[]): Promise<string[]> {
  const log: string[] = [];
  const at = () => Math.floor(Date.now() / 1000);
  const state = { ...createChatStreamState("c1"), activeTurnId: "t1", ...setup.state };
  const keys: string[] = [];
  let settled = false;
  let sent = setup.sent ?? true;
  const [get, status, recover] = [replier(setup.get), replier(setup.status), replier(setup.recover)];
  const commands: ChatTurnCommands = {
    conversationGet: async (token, id) => {
      log.push(`${at()} get ${token} ${id}`);
      return (await get()) as never;
    },
    partialRecoveryStatus: async (_token, _id, turnId) => {
      log.push(`${at()} status ${turnId}`);
      return (await status()) as never;
    },
    partialRecover: async (_token, _id, _turnId, payload) => {
      if (!keys.includes(payload.idempotency_key)) keys.push(payload.idempotency_key);
      log.push(`${at()} recover ${payload.reason} key${keys.indexOf(payload.idempotency_key) + 1}`);
      return (await recover()) as never;
    },
  };
  const quiet = createQuietRecovery({
    clock,
    commands,
    token: () => "tok",
    state: () => state,
    settled: () => settled,
    appendTo: setup.appendTo ?? null,
    turnSent: () => sent,
    resolve: (conversation) => {
      settled = true;
      log.push(`${at()} resolved ${(conversation.messages as unknown[]).length}`);
    },
    fail: (message) => {
      settled = true;
      log.push(`${at()} failed ${message}`);
    },
    quietFailure: "quiet",
  });
  for (const step of steps) {
    if (step[0] === "idle") quiet.restartIdle(step[1]);
    else if (step[0] === "check") quiet.scheduleRecoveryCheck(step[1], step[2]);
    else if (step[0] === "wait") await vi.advanceTimersByTimeAsync(step[1]);
    else if (step[0] === "fetch") void quiet.resolveByFetch(step[1]);
    else if (step[0] === "baseline") await quiet.measureBaseline();
    else if (step[0] === "reset") quiet.attemptReset();
    else if (step[0] === "send") sent = true;
    else {
      settled = true;
      quiet.clear();
    }
    await vi.advanceTimersByTimeAsync(0);
  }
  return setup.show ? log.filter((line) => setup.show!.includes(line.split(" ")[1]!)) : log;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(0);
});
afterEach(() => vi.useRealTimers());

const noop = { status: "unknown" };

describe("recovery of a quiet stream", () => {
  it.each<[string, Setup, Step[], string[]]>([
    [
      "after 10 s without frames it polls, every 5 s, and checks recovery after each poll",
      { get: [unanswered], status: [noop] },
      [
        ["idle", "answer_delta"],
        ["wait", 9_999],
        ["wait", 5_002],
      ],
      ["10 get tok c1", "10 status t1", "15 get tok c1", "15 status t1"],
    ],
    [
      "a frame taken in starts the 10 s again",
      { get: [unanswered], state: { activeTurnId: null } },
      [
        ["idle", "answer_delta"],
        ["wait", 9_000],
        ["idle", "answer_delta"],
        ["wait", 10_001],
      ],
      ["19 get tok c1"],
    ],
    [
      "a poll that finds a reply ends the turn with it",
      { get: [saved] },
      [
        ["idle", "answer_delta"],
        ["wait", 10_001],
      ],
      ["10 get tok c1", "10 resolved 2"],
    ],
    [
      "an appended turn ends only on a reply after the count read before it",
      {
        appendTo: "c1",
        get: [saved, { messages: [user(), assistant, user()] }, { messages: [user(), assistant, user(), assistant] }],
        state: { activeTurnId: null },
      },
      [["baseline"], ["idle", "answer_delta"], ["wait", 15_001]],
      ["0 get tok c1", "10 get tok c1", "15 get tok c1", "15 resolved 4"],
    ],
    [
      "a read after a start the socket ate, with no count, takes no earlier reply; the turn waits for its own",
      {
        appendTo: "c1",
        sent: false,
        get: [
          new Error("offline"),
          { messages: [user("Hello?"), assistant] },
          { messages: [user("Hello?"), assistant] },
          { messages: [user("Hello?"), assistant] },
          { messages: [user("Hello?"), assistant, user("Hello?"), assistant] },
        ],
        state: { activeTurnId: null },
      },
      [["baseline"], ["send"], ["idle", "socket_close"], ["wait", 15_001], ["baseline"], ["wait", 5_000]],
      ["0 get tok c1", "10 get tok c1", "15 get tok c1", "15 get tok c1", "20 get tok c1", "20 resolved 4"],
    ],
    [
      "a count read once is not read again",
      { appendTo: "c1", get: [saved], state: { activeTurnId: null } },
      [["baseline"], ["baseline"]],
      ["0 get tok c1"],
    ],
    [
      "read before the turn's frame left, the same question's earlier reply is not the turn's; the count is taken",
      {
        appendTo: "c1",
        sent: false,
        get: [
          new Error("offline"),
          { messages: [user("Hello?"), assistant] },
          { messages: [user("Hello?"), assistant, user("Hello?")] },
          { messages: [user("Hello?"), assistant, user("Hello?"), assistant] },
        ],
        state: { activeTurnId: null },
      },
      [["baseline"], ["idle", "socket_close"], ["wait", 10_001], ["send"], ["wait", 10_000]],
      ["0 get tok c1", "10 get tok c1", "15 get tok c1", "20 get tok c1", "20 resolved 4"],
    ],
    [
      "a read asked for before the turn's frame left is not the turn's, even when its answer comes after",
      {
        appendTo: "c1",
        sent: false,
        get: [
          new Error("offline"),
          new Late(1_000, { messages: [user("Hello?"), assistant] }),
          { messages: [user("Hello?"), assistant, user("Hello?")] },
          { messages: [user("Hello?"), assistant, user("Hello?"), assistant] },
        ],
        state: { activeTurnId: null },
      },
      [["baseline"], ["idle", "socket_close"], ["wait", 10_500], ["send"], ["wait", 10_000]],
      ["0 get tok c1", "10 get tok c1", "15 get tok c1", "20 get tok c1", "20 resolved 4"],
    ],
    [
      "nothing happens while the conversation is unknown",
      { state: { currentConversationId: null } },
      [
        ["idle", "answer_delta"],
        ["check", "socket_close", 0],
        ["fetch", "failed"],
        ["wait", 400_000],
      ],
      [],
    ],
    [
      "the turn fails 300 s after its last frame",
      { get: [never], show: ["failed"] },
      [
        ["idle", "answer_delta"],
        ["wait", 299_000],
        ["idle", "answer_delta"],
        ["wait", 299_999],
        ["wait", 2],
      ],
      ["599 failed quiet"],
    ],
    [
      "a close starts the quiet but does not put its end further off",
      { get: [never], show: ["failed"] },
      [
        ["idle", "answer_delta"],
        ["wait", 100_000],
        ["idle", "socket_close"],
        ["wait", 200_001],
      ],
      ["300 failed quiet"],
    ],
    [
      "a close alone starts the quiet",
      { get: [never], show: ["failed"] },
      [
        ["idle", "socket_close"],
        ["wait", 300_001],
      ],
      ["300 failed quiet"],
    ],
    [
      "the server's wait is kept, a second at least",
      { status: [{ status: "wait", retry_after_seconds: 2 }, { status: "server_recovering" }, noop] },
      [
        ["check", "socket_close", 15],
        ["wait", 20_000],
      ],
      ["15 status t1", "17 status t1", "18 status t1"],
    ],
    [
      "a check that fails is asked again a second later",
      { status: [new Error("404"), noop] },
      [
        ["check", "socket_close", 0],
        ["wait", 5_000],
      ],
      ["0 status t1", "1 status t1"],
    ],
    [
      "a turn already over on the server ends with its conversation",
      { status: [{ status: "already_terminal" }], get: [saved] },
      [
        ["check", "socket_close", 0],
        ["wait", 1],
      ],
      ["0 status t1", "0 get tok c1", "0 resolved 2"],
    ],
    [
      "when that conversation cannot be read, the check comes again 5 s later",
      { status: [{ status: "already_terminal" }], get: [new Error("offline"), saved] },
      [
        ["check", "socket_close", 0],
        ["wait", 5_001],
      ],
      ["0 status t1", "0 get tok c1", "5 status t1", "5 get tok c1", "5 resolved 2"],
    ],
    [
      "partial text the server needs is posted, and the recovered conversation ends the turn",
      {
        state: { observedPartialText: "Half" },
        status: [{ status: "needs_client_partial" }],
        recover: [{ status: "recovered" }],
        get: [saved],
      },
      [
        ["check", "socket_close", 0],
        ["wait", 1],
      ],
      ["0 status t1", "0 recover socket_closed key1", "0 get tok c1", "0 resolved 2"],
    ],
    [
      "without partial text the server's need waits like a wait",
      { status: [{ status: "needs_client_partial", retry_after_seconds: 3 }, noop] },
      [
        ["check", "socket_close", 0],
        ["wait", 5_000],
      ],
      ["0 status t1", "3 status t1"],
    ],
    [
      "a failed recovery is posted again under the same key; a quiet trigger names its own reason",
      {
        state: { observedPartialText: "Half" },
        status: [{ status: "needs_client_partial" }],
        recover: [new Error("busy"), { status: "already_terminal" }],
        get: [saved],
      },
      [
        ["check", "answer_delta", 0],
        ["wait", 1_001],
      ],
      [
        "0 status t1",
        "0 recover client_idle_timeout key1",
        "1 status t1",
        "1 recover client_idle_timeout key1",
        "1 get tok c1",
        "1 resolved 2",
      ],
    ],
    [
      "a recovery the server did not finish leaves the turn running",
      {
        state: { observedPartialText: "Half" },
        status: [{ status: "needs_client_partial" }],
        recover: [{ status: "pending" }],
      },
      [
        ["check", "socket_close", 0],
        ["wait", 60_000],
      ],
      ["0 status t1", "0 recover socket_closed key1"],
    ],
    [
      "no check runs while a recovery is posted, until the answer starts again",
      { state: { observedPartialText: "Half" }, status: [{ status: "needs_client_partial" }], recover: [never] },
      [
        ["check", "socket_close", 0],
        ["wait", 1_000],
        ["check", "socket_close", 0],
        ["wait", 1_000],
        ["reset"],
        ["check", "socket_close", 0],
        ["wait", 1],
      ],
      ["0 status t1", "0 recover socket_closed key1", "2 status t1", "2 recover socket_closed key1"],
    ],
    [
      "a turn's end without its conversation is fetched",
      { get: [saved] },
      [["fetch", "completed"]],
      ["0 get tok c1", "0 resolved 2"],
    ],
    [
      "a failed or cancelled end whose conversation cannot be read fails the turn",
      { get: [new Error("offline")] },
      [["fetch", "failed"]],
      ["0 get tok c1", `0 failed ${CLOSED_BEFORE_CONVERSATION}`],
    ],
    [
      "another end whose conversation cannot be read is left to the polling",
      { get: [new Error("offline")] },
      [["fetch", "completed"]],
      ["0 get tok c1"],
    ],
    [
      "a settled turn stops polling, checking and its quiet limit",
      { get: [unanswered], status: [noop] },
      [["idle", "answer_delta"], ["check", "socket_close", 15], ["wait", 12_000], ["settle"], ["wait", 400_000]],
      ["10 get tok c1", "10 status t1"],
    ],
  ])("%s", async (_name, setup, steps, expected) => {
    expect(await play(setup, steps)).toEqual(expected);
  });
});
