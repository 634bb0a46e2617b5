import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openReconnectingSocket, parseFrame, type ReconnectingSocketOptions } from "./reconnectingSocket";

// A socket the test opens, feeds and closes by hand.
class FakeSocket {
  static instances: FakeSocket[] = [];
  readyState = 0;
  sent: string[] = [];
  closedWith: [number, string] | null = null;
  onopen: (() => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: (() => void) | null = null;
  onclose: (() => void) | null = null;

  constructor(readonly url: string) {
    FakeSocket.instances.push(this);
  }

  send(text: string) {
    this.sent.push(text);
  }

  close(code: number, reason: string) {
    this.closedWith = [code, reason];
    this.readyState = 2;
  }

  serverOpen() {
    this.readyState = 1;
    this.onopen?.();
  }

  serverSend(data: unknown) {
    this.onmessage?.({ data });
  }

  serverClose() {
    this.readyState = 3;
    this.onclose?.();
  }

  fail() {
    this.onerror?.();
    this.serverClose();
  }
}

const sockets = () => FakeSocket.instances;
const last = () => FakeSocket.instances[FakeSocket.instances.length - 1]!;

function open(overrides: Partial<ReconnectingSocketOptions> = {}) {
  let opens = 0;
  const defaults = {
    url: vi.fn(() => "ws://127.0.0.1:8000/v1/knowledge/events"),
    authFrame: vi.fn(() => ({ type: "authenticate", access_token: "t", after_id: opens++ })),
    backoffMs: vi.fn((attempt: number) => [1000, 2000, 4000][attempt] ?? 8000),
    onMessage: vi.fn(),
    onError: vi.fn(),
    onOpen: vi.fn(),
  };
  // Tests that read an overridden option back pass a mock for it.
  const options = { ...defaults, ...overrides } as typeof defaults;
  return { handle: openReconnectingSocket(options), options };
}

beforeEach(() => {
  vi.useFakeTimers();
  FakeSocket.instances = [];
  vi.stubGlobal("WebSocket", FakeSocket);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("openReconnectingSocket", () => {
  it("connects at once and authenticates on every open, asking for the frame afresh", () => {
    const { handle, options } = open();
    expect(sockets()).toHaveLength(1);
    expect(handle.isOpen()).toBe(false);
    last().serverOpen();
    expect(last().sent).toEqual(['{"type":"authenticate","access_token":"t","after_id":0}']);
    expect(options.onOpen).toHaveBeenCalledWith(handle);
    expect(handle.isOpen()).toBe(true);

    last().serverClose();
    vi.advanceTimersByTime(1000);
    last().serverOpen();
    expect(sockets()).toHaveLength(2);
    expect(last().sent).toEqual(['{"type":"authenticate","access_token":"t","after_id":1}']);
    expect(options.url).toHaveBeenCalledTimes(2);
  });

  it("backs off by attempt number until the counter is reset", () => {
    const { handle, options } = open();
    for (let i = 0; i < 4; i++) {
      last().fail();
      vi.runOnlyPendingTimers();
    }
    expect(options.backoffMs.mock.calls.map(([attempt]) => attempt)).toEqual([0, 1, 2, 3]);
    expect(options.onError).toHaveBeenCalledTimes(4);
    last().serverOpen();
    handle.resetBackoff();
    last().serverClose();
    expect(options.backoffMs).toHaveBeenLastCalledWith(0);
    expect(sockets()).toHaveLength(5);
  });

  it("waits the chosen delay before the next attempt", () => {
    open({ backoffMs: () => 1500 });
    last().serverClose();
    vi.advanceTimersByTime(1499);
    expect(sockets()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(sockets()).toHaveLength(2);
  });

  it("counts down in whole seconds and stops when the attempt starts", () => {
    const onReconnectCountdown = vi.fn();
    open({ backoffMs: () => 1500, onReconnectCountdown });
    last().serverClose();
    expect(onReconnectCountdown.mock.calls).toEqual([[2]]);
    vi.advanceTimersByTime(1000);
    expect(onReconnectCountdown.mock.calls).toEqual([[2], [1]]);
    vi.advanceTimersByTime(500);
    expect(sockets()).toHaveLength(2);
    vi.advanceTimersByTime(5000);
    expect(onReconnectCountdown.mock.calls).toEqual([[2], [1]]);
  });

  it("never counts below zero", () => {
    const onReconnectCountdown = vi.fn();
    open({ backoffMs: () => 2400, onReconnectCountdown });
    last().serverClose();
    vi.advanceTimersByTime(2399);
    expect(onReconnectCountdown.mock.calls).toEqual([[2], [1], [0]]);
  });

  // Resetting must not cancel a pending reconnect: nothing would open the channel again.
  it("resetBackoff while waiting keeps the pending reconnect", () => {
    const { handle, options } = open({ backoffMs: vi.fn(() => 1000) });
    last().serverClose();
    handle.resetBackoff();
    vi.advanceTimersByTime(1000);
    expect(sockets()).toHaveLength(2);
    last().serverClose();
    expect(options.backoffMs).toHaveBeenLastCalledWith(0);
  });

  it("hands over parsed frames and drops what no handler could read", () => {
    const { handle, options } = open();
    last().serverOpen();
    for (const data of [
      '{"type":"ack"}',
      "[1]",
      "true",
      "7",
      '"text"',
      "null",
      "false",
      "0",
      '""',
      "not json",
      new ArrayBuffer(2),
    ]) {
      last().serverSend(data);
    }
    expect(options.onMessage.mock.calls).toEqual([
      [{ type: "ack" }, handle],
      [[1], handle],
      [true, handle],
      [7, handle],
      ["text", handle],
    ]);
  });

  it("sends only while open, and queues nothing", () => {
    const { handle } = open();
    handle.send({ type: "early" });
    last().serverOpen();
    handle.send({ type: "subscribe" });
    last().serverClose();
    handle.send({ type: "waiting" });
    vi.runOnlyPendingTimers();
    last().serverOpen();
    expect(sockets().map((s) => s.sent.map((t) => JSON.parse(t).type))).toEqual([
      ["authenticate", "subscribe"],
      ["authenticate"],
    ]);
  });

  it("reconnectNow ends a wait at once and its countdown with it; without a wait, or once closed, it does nothing", () => {
    const onReconnectCountdown = vi.fn();
    const { handle } = open({ onReconnectCountdown });
    handle.reconnectNow();
    expect(sockets()).toHaveLength(1);
    last().serverClose();
    handle.reconnectNow();
    expect(sockets()).toHaveLength(2);
    vi.advanceTimersByTime(60_000);
    expect(sockets()).toHaveLength(2);
    expect(onReconnectCountdown).toHaveBeenCalledTimes(1);
    last().serverClose();
    handle.close();
    handle.reconnectNow();
    expect(sockets()).toHaveLength(2);
  });

  it("close while waiting: the attempt never happens and the countdown stops", () => {
    const onReconnectCountdown = vi.fn();
    const { handle } = open({ onReconnectCountdown });
    last().serverClose();
    handle.close();
    vi.advanceTimersByTime(60_000);
    expect(sockets()).toHaveLength(1);
    expect(onReconnectCountdown).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["connecting", (s: FakeSocket) => void s],
    ["open", (s: FakeSocket) => s.serverOpen()],
  ])("close while %s closes that socket with 1000 and nothing follows", (_name, prepare) => {
    const { handle, options } = open();
    prepare(last());
    handle.close();
    expect(last().closedWith).toEqual([1000, "app-socket-closed"]);
    expect(handle.isOpen()).toBe(false);
    last().serverClose();
    vi.advanceTimersByTime(60_000);
    expect(sockets()).toHaveLength(1);
    expect(options.backoffMs).not.toHaveBeenCalled();
  });

  it("close twice sends one close, and events of the closed socket change nothing", () => {
    const { handle, options } = open();
    last().serverOpen();
    const closeSpy = vi.spyOn(last(), "close");
    handle.close();
    handle.close();
    expect(closeSpy).toHaveBeenCalledOnce();
    last().serverSend('{"type":"late"}');
    last().fail();
    expect(options.onMessage).not.toHaveBeenCalled();
    expect(options.onError).not.toHaveBeenCalled();
  });

  it("does not close a socket that is already closing", () => {
    const { handle } = open();
    last().serverOpen();
    last().readyState = 2;
    const closeSpy = vi.spyOn(last(), "close");
    handle.close();
    expect(closeSpy).not.toHaveBeenCalled();
  });

  it("retries an address the platform refuses, as a failed connection", () => {
    let calls = 0;
    vi.stubGlobal(
      "WebSocket",
      class extends FakeSocket {
        constructor(url: string) {
          if (calls++ === 0) throw new SyntaxError("bad address");
          super(url);
        }
      },
    );
    const { options } = open();
    expect(options.onError).toHaveBeenCalledOnce();
    expect(sockets()).toHaveLength(0);
    vi.advanceTimersByTime(1000);
    expect(sockets()).toHaveLength(1);
  });
});

describe("parseFrame", () => {
  it.each([
    ["object", '{"type":"ack"}', { type: "ack" }],
    ["non-empty text", '"x"', "x"],
    ["null", "null", undefined],
    ["false", "false", undefined],
    ["zero", "0", undefined],
    ["empty text", '""', undefined],
    ["not JSON", "{", undefined],
    ["binary", new Uint8Array([123, 125]), undefined],
  ])("%s", (_name, data, expected) => {
    expect(parseFrame(data)).toStrictEqual(expected);
  });
});
