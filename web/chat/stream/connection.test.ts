import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { globalClock } from "./testSupport/globalClock";
import { FakeSocket } from "./testSupport/fakeSocket";
import { CONNECTION_LOST, createTurnConnection, type TurnConnection } from "./connection";
import { createChatStreamState, type ChatStreamAction } from "./reducer";
import type { ChatSocketConstructor } from "./environment";
import type { ChatStreamFrame } from "./protocol";
import type { RenewAttempt } from "../../client/tokenRenewal";

const clock = globalClock;

// A fake socket whose constructor throws while `unmade` counts down, as a browser's does for a bad URL.
let unmade = 0;
class FlakySocket extends FakeSocket {
  constructor(url: string) {
    if (unmade > 0) {
      unmade -= 1;
      throw new SyntaxError("bad url");
    }
    super(url);
  }
}

type Harness = {
  connection: TurnConnection;
  state: ReturnType<typeof createChatStreamState>;
  wait: (ms: number) => Promise<void>;
  socket: () => FakeSocket;
  refuse: () => boolean;
  renewWith: (answer: RenewAttempt | Error) => void;
  // What the read before the start frame answers (true unless said).
  startWith: (ready: true | Promise<boolean>) => void;
};

// Logs, by the second they happen, what the connection reports, sends, delivers and fails with. Reconnect
// countdowns are left out but for their first report.
function harness(log: string[]): Harness {
  const at = () => Math.floor(Date.now() / 1000);
  const state = { ...createChatStreamState(null) };
  let renewal: RenewAttempt | Error = { token: null, notice: null };
  let startReady: true | Promise<boolean> = true;
  let lastRetry: number | null = null;
  const connection = createTurnConnection({
    environment: { WebSocket: FlakySocket as unknown as ChatSocketConstructor, clock, url: () => "ws://server" },
    accessToken: "tok-1",
    renew: async (expired) => {
      log.push(`${at()} renew ${expired}`);
      if (renewal instanceof Error) throw renewal;
      return renewal;
    },
    state: () => state,
    settled: () => false,
    startFrame: () => ({ type: "start_turn" }),
    beforeStart: () => startReady,
    deliver: (item) => log.push(`${at()} deliver ${item.closed ? "close" : String(item.data)}`),
    report: (status) => {
      const retry = status?.state === "reconnecting" ? status.retryInSeconds : null;
      const countdown = retry !== null && lastRetry === retry + 1;
      lastRetry = retry;
      if (countdown) return;
      log.push(`${at()} ${status === null ? "none" : retry === null ? "connected" : `retry in ${retry}`}`);
    },
    fail: (message) => log.push(`${at()} failed ${message}`),
    onReplayExhausted: () => log.push(`${at()} replays exhausted`),
  });
  const socket = () => FakeSocket.latest();
  return {
    connection,
    state,
    wait: async (ms) => {
      await vi.advanceTimersByTimeAsync(ms);
    },
    socket,
    refuse: () =>
      connection.takeAuthRefusal(socket().sent[0]!.request_id as string, {
        type: "error",
        message: "Access token expired.",
      }),
    renewWith: (answer) => (renewal = answer),
    startWith: (ready) => (startReady = ready),
  };
}

// What each socket sent, one line a socket.
const sentBySocket = () =>
  FakeSocket.instances.map((socket) =>
    socket.sent.map((frame) => [frame.type, frame.access_token ?? frame.after_conversation_seq ?? ""].join(" ").trim()),
  );

// A started turn whose token the server refuses, renewed with `answer`.
const refusedThenRenewed = (answer: RenewAttempt | Error) => async (h: Harness) => {
  h.renewWith(answer);
  h.connection.connect("start");
  h.socket().open();
  h.refuse();
  await h.wait(0);
};

const live: ChatStreamAction[] = [{ kind: "emit-delta" } as ChatStreamAction];

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(0);
  FakeSocket.reset();
  unmade = 0;
});
afterEach(() => vi.useRealTimers());

describe("the turn's connection", () => {
  it.each<[string, (h: Harness) => Promise<unknown>, string[], string[][]]>([
    [
      "a start authenticates and sends the turn",
      async (h) => {
        h.connection.connect("start");
        h.socket().open();
      },
      [],
      [["authenticate tok-1", "start_turn"]],
    ],
    [
      "the turn waits for what must be read before it; unread, its socket closes unsent",
      async (h) => {
        let answer!: (ready: boolean) => void;
        h.startWith(new Promise((done) => (answer = done)));
        h.connection.connect("start");
        h.socket().open();
        await h.wait(1_000);
        expect(h.socket().sent.map((frame) => frame.type)).toEqual(["authenticate"]);
        answer(false);
        await h.wait(0);
        expect(h.socket().readyState).toBe(3);
        expect(h.connection.startSent()).toBe(false);
      },
      [],
      [["authenticate tok-1"]],
    ],
    [
      "a read that answers after its socket was replaced sends nothing on either",
      async (h) => {
        let answer!: (ready: boolean) => void;
        h.startWith(new Promise((done) => (answer = done)));
        h.connection.connect("start");
        h.socket().open();
        h.connection.lost();
        answer(true);
        await h.wait(0);
        expect(h.connection.startSent()).toBe(false);
      },
      [],
      [["authenticate tok-1"]],
    ],
    [
      "a subscribe asks for the events after the last one taken",
      async (h) => {
        Object.assign(h.state, { currentConversationId: "c1", lastConversationSeq: 7 });
        h.connection.connect("subscribe");
        h.socket().open();
      },
      [],
      [["authenticate tok-1", "subscribe_conversation 7"]],
    ],
    [
      "what the current socket delivers goes to the inbox; a replaced socket's is dropped",
      async (h) => {
        h.connection.connect("start");
        const first = h.socket();
        h.connection.connect("start");
        first.receive("old");
        first.drop();
        h.socket().receive("new");
        h.socket().drop();
      },
      ["0 deliver new", "0 deliver close"],
      [[], []],
    ],
    [
      "reconnects back off 5, 10, 20, then 30 s, counting down, and the ninth fails",
      async (h) => {
        h.connection.connect("start");
        for (const delay of [5, 10, 20, 30, 30, 30, 30, 30, 0]) {
          h.connection.lost();
          h.connection.scheduleReconnect("start");
          await h.wait(delay * 1000);
        }
      },
      [
        "0 retry in 5",
        "5 retry in 10",
        "15 retry in 20",
        "35 retry in 30",
        "65 retry in 30",
        "95 retry in 30",
        "125 retry in 30",
        "155 retry in 30",
        "185 failed " + CONNECTION_LOST,
      ],
      Array.from({ length: 9 }, () => []),
    ],
    [
      "a connected socket starts the count again, and one reconnect waits at a time",
      async (h) => {
        h.connection.connect("start");
        h.connection.scheduleReconnect("start");
        await h.wait(5_000);
        h.connection.scheduleReconnect("start");
        h.connection.scheduleReconnect("start");
        await h.wait(2_000);
        h.connection.markConnected();
        await h.wait(20_000);
        h.connection.scheduleReconnect("start");
      },
      ["0 retry in 5", "5 retry in 10", "7 connected", "27 retry in 5"],
      [[], []],
    ],
    [
      "a socket that cannot be made is tried again later",
      async (h) => {
        unmade = 1;
        h.connection.connect("start");
        await h.wait(5_000);
        h.socket().open();
      },
      ["0 retry in 5"],
      [["authenticate tok-1", "start_turn"]],
    ],
    [
      "a refused token is renewed once and the same turn connects again with the new one",
      async (h) => {
        h.renewWith({ token: "tok-2" });
        h.connection.connect("start");
        h.socket().open();
        expect(h.refuse()).toBe(true);
        await h.wait(0);
        h.socket().open();
      },
      ["0 renew tok-1"],
      [
        ["authenticate tok-1", "start_turn"],
        ["authenticate tok-2", "start_turn"],
      ],
    ],
    [
      "a renewal that brings back the same token fails with the server's message",
      refusedThenRenewed({ token: "tok-1" }),
      ["0 renew tok-1", "0 failed Access token expired."],
      [["authenticate tok-1", "start_turn"]],
    ],
    [
      "a renewal that fails says why when it can",
      refusedThenRenewed({ token: null, notice: "Could not renew." }),
      ["0 renew tok-1", "0 failed Could not renew."],
      [["authenticate tok-1", "start_turn"]],
    ],
    [
      "a renewal that fails without a notice fails with the server's message",
      refusedThenRenewed({ token: null, notice: null }),
      ["0 renew tok-1", "0 failed Access token expired."],
      [["authenticate tok-1", "start_turn"]],
    ],
    [
      "a renewal that throws fails with the server's message",
      refusedThenRenewed(new Error("boom")),
      ["0 renew tok-1", "0 failed Access token expired."],
      [["authenticate tok-1", "start_turn"]],
    ],
    [
      "an error for another request is no refusal",
      async (h) => {
        h.connection.connect("start");
        h.socket().open();
        expect(h.connection.takeAuthRefusal("other", { type: "error" } as ChatStreamFrame)).toBe(false);
      },
      [],
      [["authenticate tok-1", "start_turn"]],
    ],
    [
      "replays of one gap back off 0, 1, 2 and 4 s, one at a time, then the gap goes to recovery",
      async (h) => {
        Object.assign(h.state, { currentConversationId: "c1", lastConversationSeq: 3 });
        h.connection.connect("subscribe");
        h.socket().open();
        const ackLast = () => h.connection.takeSubscribeAck(h.socket().sent.at(-1)!.request_id as string);
        ackLast();
        for (const wait of [0, 1000, 2000, 4000, 8000]) {
          h.connection.requestReplay();
          h.connection.requestReplay();
          await h.wait(wait);
          ackLast();
        }
      },
      ["0 connected", "7 replays exhausted", "7 replays exhausted"],
      [
        [
          "authenticate tok-1",
          "subscribe_conversation 3",
          "subscribe_conversation 3",
          "subscribe_conversation 3",
          "subscribe_conversation 3",
          "subscribe_conversation 3",
        ],
      ],
    ],
    [
      "events past the gap start the replay count again",
      async (h) => {
        Object.assign(h.state, { currentConversationId: "c1", lastConversationSeq: 3 });
        h.connection.connect("subscribe");
        h.socket().open();
        const ackLast = () => h.connection.takeSubscribeAck(h.socket().sent.at(-1)!.request_id as string);
        ackLast();
        h.connection.requestReplay();
        ackLast();
        h.state.lastConversationSeq = 5;
        h.connection.afterFrame(3, live);
        h.connection.requestReplay();
      },
      ["0 connected"],
      [["authenticate tok-1", "subscribe_conversation 3", "subscribe_conversation 3", "subscribe_conversation 5"]],
    ],
    [
      "a replay without a socket waits for the reconnect",
      async (h) => {
        Object.assign(h.state, { currentConversationId: "c1", lastConversationSeq: 3 });
        h.connection.requestReplay();
        await h.wait(5_000);
        h.socket().open();
      },
      ["0 retry in 5"],
      [["authenticate tok-1", "subscribe_conversation 3"]],
    ],
    [
      "a new socket is connected at the ack of its subscription or at its first live event",
      async (h) => {
        Object.assign(h.state, { currentConversationId: "c1" });
        h.connection.connect("subscribe");
        h.socket().open();
        h.connection.takeSubscribeAck(h.socket().sent[1]!.request_id as string);
        h.connection.afterFrame(0, live);
        h.connection.connect("subscribe");
        h.connection.afterFrame(0, [{ kind: "drop" } as ChatStreamAction]);
        h.connection.afterFrame(0, [{ kind: "connected" } as ChatStreamAction]);
        await h.wait(1_000);
        h.connection.afterFrame(0, live);
        h.connection.afterFrame(0, live);
      },
      ["0 connected", "1 connected"],
      [["authenticate tok-1", "subscribe_conversation 0"], []],
    ],
    [
      "the turn counts as sent once an open socket carried its start, and a subscribe does not count",
      async (h) => {
        const sent: boolean[] = [];
        Object.assign(h.state, { currentConversationId: "c1" });
        h.connection.connect("subscribe");
        h.socket().open();
        sent.push(h.connection.startSent());
        h.connection.connect("start");
        h.socket().drop();
        sent.push(h.connection.startSent());
        h.connection.connect("start");
        h.socket().open();
        sent.push(h.connection.startSent());
        h.socket().drop();
        sent.push(h.connection.startSent());
        expect(sent).toEqual([false, false, true, true]);
      },
      ["0 deliver close", "0 deliver close"],
      [["authenticate tok-1", "subscribe_conversation 0"], [], ["authenticate tok-1", "start_turn"]],
    ],
    [
      "shutting down closes the socket with the turn's code and stops the reconnect",
      async (h) => {
        h.connection.connect("start");
        h.socket().open();
        h.connection.scheduleReconnect("start");
        h.connection.shutdown({ code: 4000, reason: "client-stop" });
        expect(h.socket().closedWith).toEqual({ code: 4000, reason: "client-stop" });
        await h.wait(60_000);
      },
      ["0 retry in 5"],
      [["authenticate tok-1", "start_turn"]],
    ],
  ])("%s", async (_name, script, expectedLog, expectedSent) => {
    const log: string[] = [];
    await script(harness(log));
    expect(log).toEqual(expectedLog);
    expect(sentBySocket()).toEqual(expectedSent);
  });
});
