import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeSocket } from "../chat/stream/testSupport/fakeSocket";
import { setBaseUrl } from "../client/runtime";
import { installFakeRenewer } from "../client/testSupport/fakeRenewer";
import {
  knowledgeEventsUrl,
  knowledgeReconnectDelayMs,
  openKnowledgeEventSocket,
  parseKnowledgeEvent,
  type KnowledgeChange,
} from "./knowledgeEvents";

beforeEach(() => {
  vi.useFakeTimers();
  FakeSocket.reset();
  vi.stubGlobal("WebSocket", FakeSocket);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const change = (id: unknown, extra: Record<string, unknown> = {}) => ({
  type: "knowledge.event",
  event_id: id,
  path: "workspace/a.md",
  ...extra,
});

function openChannel() {
  const events: KnowledgeChange[] = [];
  const errors: string[] = [];
  let syncs = 0;
  const close = openKnowledgeEventSocket("token-1", {
    onEvent: (event) => events.push(event),
    onSyncRequired: () => (syncs += 1),
    onError: (message) => errors.push(message),
  });
  return { close, events, errors, syncs: () => syncs };
}

describe("parseKnowledgeEvent", () => {
  it("fills the defaults of a bare change", () => {
    expect(parseKnowledgeEvent(change("7"))).toEqual({
      type: "knowledge.event",
      event_id: 7,
      event_type: "knowledge.file_changed",
      action: "changed",
      path: "workspace/a.md",
      parent_path: null,
      payload: {},
    });
  });

  it.each([
    ["a zero id", change(0)],
    ["a missing id", { type: "knowledge.event", path: "a" }],
    ["a text id", change("seven")],
    ["an infinite id", change(Infinity)],
    ["no string path", change(3, { path: 5 })],
    ["another type", { ...change(3), type: "heartbeat" }],
  ])("drops %s", (_name, frame) => {
    expect(parseKnowledgeEvent(frame)).toBeNull();
  });
});

describe("openKnowledgeEventSocket", () => {
  it("resumes after the highest accepted id, publishes older ids, and sync_required does not reset it", () => {
    const channel = openChannel();
    const first = FakeSocket.latest();
    first.open();
    expect(first.sent[0]).toMatchObject({ type: "authenticate", access_token: "token-1", after_id: 0 });
    first.receive(change(5));
    first.receive(change(9, { payload: { source: "agent" }, parent_path: "workspace" }));
    first.receive(change(3));
    first.receive({ type: "sync_required" });
    first.receive(change(-1));
    first.receive("not json");
    first.drop();
    vi.advanceTimersByTime(1000);
    const second = FakeSocket.latest();
    second.open();
    expect(second.sent[0]).toMatchObject({ after_id: 9 });
    expect(channel.events.map((event) => event.event_id)).toEqual([5, 9, 3]);
    expect(channel.syncs()).toBe(1);
  });

  it("two frames in one tick both reach the consumer", () => {
    const channel = openChannel();
    const socket = FakeSocket.latest();
    socket.open();
    socket.receive(change(1));
    socket.receive(change(2, { path: "workspace/b.md" }));
    expect(channel.events.map((event) => event.path)).toEqual(["workspace/a.md", "workspace/b.md"]);
  });

  it("waits 1, 2 and 4 s across closes without an ack, and 1 s again after an ack", () => {
    openChannel();
    const waits: number[] = [];
    const waitForNextSocket = () => {
      const before = FakeSocket.instances.length;
      let waited = 0;
      while (FakeSocket.instances.length === before) {
        vi.advanceTimersByTime(500);
        waited += 500;
      }
      waits.push(waited);
    };
    for (let close = 0; close < 3; close += 1) {
      FakeSocket.latest().drop();
      waitForNextSocket();
    }
    const acked = FakeSocket.latest();
    acked.open();
    acked.receive({ type: "ack" });
    acked.drop();
    waitForNextSocket();
    expect(waits).toEqual([1000, 2000, 4000, 1000]);
  });

  it("reports error frames and socket errors and keeps going; the close function ends it for good", () => {
    const channel = openChannel();
    const socket = FakeSocket.latest();
    socket.open();
    socket.receive({ type: "error", message: "Slow down." });
    socket.receive({ type: "error" });
    socket.onerror?.({});
    socket.receive({ type: "heartbeat" });
    expect(channel.errors).toEqual(["Slow down.", "Knowledge event socket failed.", "Knowledge event socket failed."]);
    channel.close();
    expect(socket.closedWith).toEqual({ code: 1000, reason: "app-socket-closed" });
    vi.advanceTimersByTime(60_000);
    expect(FakeSocket.instances).toHaveLength(1);
  });

  // The renewal fails here, as on a passing fault of the server: the channel keeps its token.
  it.each([
    ["a close that refuses the token renews it", [4401], ["token-1"]],
    ["a token refused again is not renewed again: the channel only backs off", [4401, 4401, 4401], ["token-1"]],
    ["a dropped connection does not", [1006], []],
  ])("%s", async (_name, codes, renewed) => {
    const renewer = installFakeRenewer({ kind: "failed" });
    const channel = openChannel();
    for (const code of codes) {
      FakeSocket.latest().open();
      FakeSocket.latest().drop(code);
      await vi.advanceTimersByTimeAsync(30_000);
    }
    expect(renewer.renewals).toEqual(renewed);
    expect(FakeSocket.instances).toHaveLength(codes.length + 1);
    channel.close();
    renewer.remove();
  });

  it("backs off to at most 15 s", () => {
    expect([0, 1, 2, 3, 4, 5, 10].map(knowledgeReconnectDelayMs)).toEqual([
      1000, 2000, 4000, 8000, 15_000, 15_000, 15_000,
    ]);
  });

  it.each([
    ["http://127.0.0.1:8000", "ws://127.0.0.1:8000/v1/knowledge/events"],
    ["https://korvane.example.com", "wss://korvane.example.com/v1/knowledge/events"],
  ])("addresses %s as %s", async (server, expected) => {
    await setBaseUrl(server);
    expect(knowledgeEventsUrl()).toBe(expected);
  });
});
