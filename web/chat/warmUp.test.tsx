import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// When each step ran: the parse through the documents area, every draw through drawOutOfSight.
const ranAt: number[] = [];
vi.mock("../documents", async (importOriginal) => {
  const real = await importOriginal<typeof import("../documents")>();
  return {
    ...real,
    parseMessageMarkdown: (text: string) => {
      ranAt.push(Date.now());
      real.parseMessageMarkdown(text);
    },
  };
});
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

// The parse, the sample answer's seven blocks and the sample list.
const stepCount = 9;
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
  ])("in %s, runs each step once after the first frame, each in a task of its own", (_engine, globals) => {
    for (const [name, value] of Object.entries(globals)) vi.stubGlobal(name, value);
    const shown = Date.now();
    startChatWarmUp(notBusy);
    run(2_000);
    expect({
      steps: ranAt.length,
      tasks: new Set(ranAt).size,
      beforeTheFirstFrame: ranAt.filter((time) => time < shown + frameMs).length,
    }).toEqual({ steps: stepCount, tasks: stepCount, beforeTheFirstFrame: 0 });
  });

  it("runs once in a page: started again, it runs only the steps left", () => {
    const cancel = startChatWarmUp(notBusy);
    for (let task = 0; task < 50 && ranAt.length < 3; task += 1) vi.advanceTimersToNextTimer();
    cancel();
    startChatWarmUp(notBusy);
    run(2_000);
    startChatWarmUp(notBusy);
    run(2_000);
    expect(ranAt).toHaveLength(stepCount);
  });

  it("runs no step once cancelled", () => {
    const cancel = startChatWarmUp(notBusy);
    for (let task = 0; task < 50 && ranAt.length === 0; task += 1) vi.advanceTimersToNextTimer();
    cancel();
    run(2_000);
    expect(ranAt).toHaveLength(1);
  });

  it("waits while an answer streams in, and goes on once it has ended", () => {
    let busy = true;
    startChatWarmUp(() => busy);
    run(2_000);
    const whileStreaming = ranAt.length;
    busy = false;
    run(2_000);
    expect({ whileStreaming, after: ranAt.length }).toEqual({ whileStreaming: 0, after: stepCount });
  });

  it("lays out the sample answer's blocks and a sample list out of sight, and leaves the document as it was", () => {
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
    const drawn = (pattern: RegExp) => laidOut.filter((html) => pattern.test(html)).length;
    expect({
      draws: laidOut.length,
      heading: drawn(/<h2[^>]*>Summary<\/h2>/),
      strong: drawn(/<strong>strong<\/strong>/),
      emphasis: drawn(/<em>emphasized<\/em>/),
      list: drawn(/<ol>[\s\S]*<ul>/),
      quote: drawn(/<blockquote>/),
      table: drawn(/<table>/),
      code: drawn(/const value = 1;/),
      messages: drawn(/data-role="user"[\s\S]*data-role="assistant"/),
      idleLeft: idle.length,
    }).toEqual({
      draws: 8,
      heading: 1,
      strong: 1,
      emphasis: 1,
      list: 1,
      quote: 1,
      table: 1,
      code: 1,
      messages: 1,
      idleLeft: 0,
    });
    expect(document.body.innerHTML).toBe(before);
    page.unmount();
  });
});
