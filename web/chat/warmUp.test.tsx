import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// When the sample list was drawn.
const ranAt: number[] = [];
vi.mock("../shared/drawOutOfSight", async (importOriginal) => {
  const real = await importOriginal<typeof import("../shared/drawOutOfSight")>();
  return {
    drawOutOfSight: (...args: Parameters<typeof real.drawOutOfSight>) => {
      ranAt.push(Date.now());
      real.drawOutOfSight(...args);
    },
  };
});

const { resetChatWarmUp, startChatWarmUp } = await import("./warmUp");

const frameMs = 16;
// Idle periods as Chromium gives them: each callback in a task of its own, once the page has nothing else to do.
const idleCallbacks = {
  requestIdleCallback: (run: () => void) => setTimeout(run, 50),
  cancelIdleCallback: (id: ReturnType<typeof setTimeout>) => clearTimeout(id),
};
const notBusy = () => false;

beforeEach(() => {
  resetChatWarmUp();
  ranAt.length = 0;
  vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const run = (ms: number) =>
  act(() => {
    vi.advanceTimersByTime(ms);
  });

describe("the chat screen's warm-up", () => {
  it.each([
    ["an engine with idle callbacks", idleCallbacks],
    ["WebKitGTK, which has none", {}],
  ])("in %s, draws once, after the first frame", (_engine, globals) => {
    for (const [name, value] of Object.entries(globals)) vi.stubGlobal(name, value);
    const shown = Date.now();
    startChatWarmUp(notBusy);
    run(2_000);
    expect({
      draws: ranAt.length,
      beforeTheFirstFrame: ranAt.filter((time) => time < shown + frameMs).length,
    }).toEqual({ draws: 1, beforeTheFirstFrame: 0 });
  });

  it("draws once in a page, however often the chat screen is shown, and again after a reset", () => {
    startChatWarmUp(notBusy);
    startChatWarmUp(notBusy);
    run(2_000);
    startChatWarmUp(notBusy);
    run(2_000);
    const once = ranAt.length;
    resetChatWarmUp();
    startChatWarmUp(notBusy);
    run(2_000);
    expect({ once, afterReset: ranAt.length }).toEqual({ once: 1, afterReset: 2 });
  });

  it("draws nothing once cancelled, and a later chat screen still draws", () => {
    startChatWarmUp(notBusy)();
    run(2_000);
    const cancelled = ranAt.length;
    startChatWarmUp(notBusy);
    run(2_000);
    expect({ cancelled, later: ranAt.length }).toEqual({ cancelled: 0, later: 1 });
  });

  it("waits while an answer streams in, and goes on once it has ended", () => {
    let busy = true;
    startChatWarmUp(() => busy);
    run(2_000);
    const whileStreaming = ranAt.length;
    busy = false;
    run(2_000);
    expect({ whileStreaming, after: ranAt.length }).toEqual({ whileStreaming: 0, after: 1 });
  });

  it("lays out a question and its answer's Markdown out of sight, and leaves the document as it was", () => {
    vi.useRealTimers();
    const page = render(<p>The page</p>);
    const before = document.body.innerHTML;
    // What each draw had in its host when it was laid out (drawOutOfSight reads the host's height then).
    const laidOut: string[] = [];
    const offsetHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight")!;
    // jsdom lays nothing out: the list gets a view's height, so that its messages are drawn.
    Object.defineProperty(HTMLElement.prototype, "clientHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return this.classList.contains("message-list") ? 800 : 0;
      },
    });
    Object.defineProperty(HTMLElement.prototype, "offsetHeight", {
      configurable: true,
      get(this: HTMLElement) {
        if (this.style.left === "-10000px" && this.isConnected) laidOut.push(this.innerHTML);
        return offsetHeight.get!.call(this);
      },
    });
    const frames: FrameRequestCallback[] = [];
    const idle: IdleRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    vi.stubGlobal("requestIdleCallback", (callback: IdleRequestCallback) => idle.push(callback));
    try {
      startChatWarmUp(notBusy);
      act(() => {
        for (const frame of frames.splice(0)) frame(0);
        for (let step = 0; step < 20 && idle.length > 0; step += 1)
          idle.shift()!({ didTimeout: false, timeRemaining: () => 50 });
      });
    } finally {
      Object.defineProperty(HTMLElement.prototype, "offsetHeight", offsetHeight);
      delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
    }
    expect({ draws: laidOut.length, idleLeft: idle.length }).toEqual({ draws: 1, idleLeft: 0 });
    const list = document.createElement("div");
    list.innerHTML = laidOut[0]!;
    expect(
      [...list.querySelectorAll(".chat-message")].map((message) => [
        message.getAttribute("data-role"),
        message.querySelector("ol strong")?.textContent ?? null,
        message.querySelector("ol em")?.textContent ?? null,
      ]),
    ).toEqual([
      ["user", null, null],
      ["assistant", "one", "two"],
    ]);
    expect(document.body.innerHTML).toBe(before);
    page.unmount();
  });
});
