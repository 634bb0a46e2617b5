import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { chatReconnectDelayMs, type ChatConnectionStatus } from "./connection";
import { FakeSocket } from "./testSupport/fakeSocket";
import { openChatConnectionMonitor } from "./monitor";
import { defaultChatTurnEnvironment, streamChatTurn } from "./driver";
import type { ChatSocketConstructor } from "./environment";
import { installFakeRenewer } from "../../client/testSupport/fakeRenewer";

beforeEach(() => {
  vi.useFakeTimers();
  FakeSocket.reset();
  vi.stubGlobal("WebSocket", FakeSocket);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("openChatConnectionMonitor", () => {
  it("reports connected on ack, counts down after a drop, and reports null first when closed", () => {
    const statuses: ChatConnectionStatus[] = [];
    const close = openChatConnectionMonitor("token-1", { onConnectionStatus: (status) => statuses.push(status) });
    const first = FakeSocket.latest();
    first.open();
    expect(first.sent).toEqual([{ type: "authenticate", request_id: expect.any(String), access_token: "token-1" }]);
    first.receive({ type: "ack", request_id: first.sent[0]!.request_id });
    first.drop();
    vi.advanceTimersByTime(2000);
    expect(statuses).toEqual([
      { state: "connected" },
      { state: "reconnecting", retryInSeconds: 5 },
      { state: "reconnecting", retryInSeconds: 4 },
      { state: "reconnecting", retryInSeconds: 3 },
    ]);
    vi.advanceTimersByTime(3000);
    const second = FakeSocket.latest();
    second.open();
    expect(second.sent[0]!.request_id).not.toBe(first.sent[0]!.request_id);
    close();
    expect(statuses.at(-1)).toBeNull();
    expect(second.closedWith).toEqual({ code: 1000, reason: "app-socket-closed" });
  });

  it("starts the back-off again at 5 s after an ack", () => {
    const countdowns: number[] = [];
    const close = openChatConnectionMonitor("token-1", {
      onConnectionStatus: (status) => {
        if (status?.state === "reconnecting") countdowns.push(status.retryInSeconds);
      },
    });
    const dropAfter = (seconds: number) => {
      FakeSocket.latest().drop();
      vi.advanceTimersByTime(seconds * 1000);
    };
    FakeSocket.latest().open();
    dropAfter(5);
    FakeSocket.latest().open();
    dropAfter(10);
    const acked = FakeSocket.latest();
    acked.open();
    acked.receive({ type: "ack", request_id: acked.sent[0]!.request_id });
    expect(countdowns.filter((seconds) => seconds >= 5)).toEqual([5, 10, 9, 8, 7, 6, 5]);
    countdowns.length = 0;
    acked.drop();
    expect(countdowns).toEqual([5]);
    close();
  });

  // The renewal fails here, as on a passing fault of the server: the channel keeps its token.
  it.each([
    ["a close that refuses the token renews it", [4401], ["token-1"]],
    ["a token refused again is not renewed again: the channel only backs off", [4401, 4401, 4401], ["token-1"]],
    ["a dropped connection does not", [1006], []],
  ])("%s", async (_name, codes, renewed) => {
    const renewer = installFakeRenewer({ kind: "failed" });
    const close = openChatConnectionMonitor("token-1");
    for (const code of codes) {
      FakeSocket.latest().open();
      FakeSocket.latest().drop(code);
      await vi.advanceTimersByTimeAsync(30_000);
    }
    expect(renewer.renewals).toEqual(renewed);
    expect(FakeSocket.instances).toHaveLength(codes.length + 1);
    close();
    renewer.remove();
  });

  it("a turn's socket the server takes has a monitor waiting to reconnect try at once, and its ack clears the countdown", async () => {
    const statuses: ChatConnectionStatus[] = [];
    const close = openChatConnectionMonitor("token-1", { onConnectionStatus: (status) => statuses.push(status) });
    const monitor = FakeSocket.latest();
    monitor.drop();
    const turn = streamChatTurn({
      accessToken: "token-1",
      message: "Hello?",
      handlers: {},
      conversationId: null,
      projectId: null,
      attachments: [],
      environment: {
        ...defaultChatTurnEnvironment(),
        WebSocket: FakeSocket as unknown as ChatSocketConstructor,
        batches: undefined,
      },
    });
    turn.catch(() => {});
    await vi.advanceTimersByTimeAsync(1000);
    const turnSocket = FakeSocket.latest();
    turnSocket.open();
    expect(FakeSocket.instances).toHaveLength(2);
    const start = turnSocket.sent.find((frame) => frame.type === "start_turn")!;
    turnSocket.receive({ type: "ack", request_id: start.request_id, conversation_id: "c1", turn_id: "t1" });
    expect(FakeSocket.instances).toHaveLength(3);
    const again = FakeSocket.latest();
    again.open();
    again.receive({ type: "ack", request_id: again.sent[0]!.request_id });
    expect(statuses.at(-1)).toEqual({ state: "connected" });
    close();
  });

  it("backs off 5, 10, 20 and then 30 s without an ack", () => {
    expect([0, 1, 2, 3, 4, 9].map(chatReconnectDelayMs)).toEqual([5000, 10_000, 20_000, 30_000, 30_000, 30_000]);
  });
});
