import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { AppOutletContext } from "../shared/appOutletContext";
import type { ChatUiMessage } from "../shared/chatTypes";

const feedbackCalls: unknown[][] = [];
let feedbackResult: () => Promise<unknown> = async () => ({});
let context: Partial<AppOutletContext> = {};

vi.mock("../shared/appOutletContext", () => ({ useAppOutletContext: () => context }));
vi.mock("../client/directRequests", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../client/directRequests")>()),
  messageFeedbackSet: (...args: unknown[]) => {
    feedbackCalls.push(args);
    return feedbackResult();
  },
}));

// The warm-up as the page starts it: what it is told of a streaming answer, and whether it was ended.
const warmUp = { starts: 0, cancels: 0, busy: (() => false) as () => boolean };
vi.mock("./warmUp", () => ({
  startChatWarmUp: (busy: () => boolean) => {
    warmUp.starts += 1;
    warmUp.busy = busy;
    return () => (warmUp.cancels += 1);
  },
}));

const { ChatPage } = await import("./ChatPage");
const { normalizeChatMessage } = await import("./model/messageModel");

const answerId = "7d1a3c1e-2d4a-4f6b-9c8d-1a2b3c4d5e6f";

function baseContext(messages: ChatUiMessage[]): Partial<AppOutletContext> {
  return {
    accessToken: "token",
    activeChatConversationId: "conv-1",
    activeChatProjectName: null,
    chatMode: "chat",
    chatScrollBehavior: "stream-in-view",
    composerResetKey: 0,
    composerChatKey: "local:a",
    composerDraft: "",
    composerAttachments: [],
    currentUserName: "Ana",
    error: "",
    hasMessages: messages.length > 0,
    isBusy: false,
    messages,
    openSource: vi.fn(),
    openKorvanePath: vi.fn(),
    openWikiTarget: vi.fn(),
    openSettings: vi.fn(),
    setChatMode: vi.fn(),
    setComposerAttachments: vi.fn(),
    setComposerDraft: vi.fn(),
    stopChatGeneration: vi.fn(),
    submitChat: vi.fn(async () => true),
    finalizeGeneratedPdfDraft: vi.fn(async () => {}),
    regenerateGeneratedPdfDraft: vi.fn(async () => {}),
    downloadGeneratedPdfDraft: vi.fn(async () => {}),
  };
}

// jsdom lays nothing out: the message list gets a view's height, so that the messages in it are drawn.
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    get(this: HTMLElement) {
      return this.classList.contains("message-list") ? 800 : 0;
    },
  });
});
afterAll(() => {
  delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
});

beforeEach(() => {
  feedbackCalls.length = 0;
});

describe("ChatPage's warm-up", () => {
  it("starts once the page is shown, hears whether an answer streams in, and ends with the page", () => {
    warmUp.starts = 0;
    warmUp.cancels = 0;
    context = baseContext([]);
    const view = render(<ChatPage />);
    const busyAtFirst = warmUp.busy();
    context = { ...context, isBusy: true };
    view.rerender(<ChatPage />);
    const busyLater = warmUp.busy();
    view.unmount();
    expect({ starts: warmUp.starts, busyAtFirst, busyLater, cancels: warmUp.cancels }).toEqual({
      starts: 1,
      busyAtFirst: false,
      busyLater: true,
      cancels: 1,
    });
  });
});

describe("ChatPage", () => {
  it("greets the user while the chat is empty", () => {
    context = baseContext([]);
    render(<ChatPage />);
    expect(screen.getByRole("heading", { name: /^Good (Morning|Afternoon|Evening), Ana$/ })).toBeInTheDocument();
    expect(screen.getByLabelText("Ask Korvane")).toBeInTheDocument();
  });

  it("restores the stored rating when a feedback request fails", async () => {
    let fail!: () => void;
    feedbackResult = () => new Promise((_resolve, reject) => (fail = () => reject(new Error("offline"))));
    context = baseContext([{ id: answerId, role: "assistant", text: "An answer", feedback: "down" }]);
    render(<ChatPage />);
    const up = screen.getByRole("button", { name: "Thumbs up" });
    const down = screen.getByRole("button", { name: "Thumbs down" });
    expect(down).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(up);
    expect(up).toHaveAttribute("aria-pressed", "true");
    expect(feedbackCalls).toEqual([["token", "conv-1", answerId, "up"]]);
    await act(async () => {
      fail();
      await Promise.resolve();
    });
    expect(down).toHaveAttribute("aria-pressed", "true");
    expect(up).toHaveAttribute("aria-pressed", "false");
  });

  it("offers no action bar on messages without a server id", () => {
    context = baseContext([{ id: "pending-1", role: "assistant", text: "Streaming" }]);
    render(<ChatPage />);
    expect(screen.queryByRole("button", { name: "Copy message" })).not.toBeInTheDocument();
  });

  it("notes a stored answer that was cut off, once its turn has ended", () => {
    const cutOff = normalizeChatMessage(
      {
        id: answerId,
        conversation_id: "conv-1",
        role: "assistant",
        content: "The plan has three",
        completion_status: "incomplete",
      },
      "portfolio",
    )!;
    context = baseContext([{ id: "m-user", role: "user", text: "Plan?" }, cutOff]);
    render(<ChatPage />);
    const answer = screen.getByText("The plan has three").closest("article");
    expect(answer).toHaveTextContent("Incomplete response recovered");
  });

  it("draws a deep-research run's log", () => {
    context = baseContext([
      {
        id: "run-1",
        role: "assistant",
        text: "Done",
        agentEvents: [
          {
            id: "e1",
            run_id: "run-1",
            event_type: "source_read",
            message: "Read Welcome.md",
            created_at: "not a date",
          },
        ],
      },
    ]);
    render(<ChatPage />);
    const log = screen.getByRole("list", { name: "Agent run log" });
    expect(log).toHaveTextContent("Source Read");
    expect(log).toHaveTextContent("Read Welcome.md");
  });

  // A laid-out list: an 800 px view over content whose height each case sets, its scroll position kept as a
  // browser keeps it (clamped, and reported to the list only when a case fires the event), and frames run by hand.
  function laidOutList() {
    let contentHeight = 5000;
    const tops = new WeakMap<HTMLElement, number>();
    const height = vi.spyOn(HTMLElement.prototype, "scrollHeight", "get").mockImplementation(function (
      this: HTMLElement,
    ) {
      return this.classList.contains("message-list") ? contentHeight : 0;
    });
    const top = Object.getOwnPropertyDescriptor(Element.prototype, "scrollTop")!;
    Object.defineProperty(HTMLElement.prototype, "scrollTop", {
      configurable: true,
      get(this: HTMLElement) {
        return tops.get(this) ?? 0;
      },
      set(this: HTMLElement, value: number) {
        tops.set(this, Math.max(0, Math.min(value, contentHeight - this.clientHeight)));
      },
    });
    const frames: FrameRequestCallback[] = [];
    const frame = vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => {
      frames.push(callback);
      return frames.length;
    });
    return {
      grow: (by: number) => (contentHeight += by),
      runFrames: () => act(() => frames.splice(0).forEach((callback) => callback(performance.now()))),
      restore: () => {
        frame.mockRestore();
        height.mockRestore();
        Object.defineProperty(HTMLElement.prototype, "scrollTop", top);
        delete (HTMLElement.prototype as { scrollTop?: number }).scrollTop;
      },
    };
  }

  type ListEvent = "scroll-up" | "scroll-event" | "grow" | "answer-grows" | "frame";
  it.each<[string, ListEvent[], number]>([
    [
      "leaves the list where the user scrolled it, though a keep-at-bottom was already due in the next frame",
      ["answer-grows", "scroll-up", "scroll-event", "frame"],
      1000,
    ],
    [
      "leaves the list where the user scrolled it when more of the answer comes before the browser reports the scroll",
      ["scroll-up", "grow", "answer-grows", "frame", "scroll-event", "grow", "answer-grows", "frame"],
      1000,
    ],
    [
      "stays at the bottom when its own scroll is reported after more of the answer has grown the list",
      ["grow", "scroll-event", "answer-grows", "frame"],
      4350,
    ],
  ])("%s", (_name, events, expectedTop) => {
    const layout = laidOutList();
    try {
      const question: ChatUiMessage = { id: "local-1", role: "user", text: "Plan?" };
      let words = "First";
      const answer = () => ({
        ...baseContext([question, { id: "pending-1", role: "assistant", text: words }]),
        isBusy: true,
      });
      context = answer();
      const view = render(<ChatPage />);
      layout.runFrames();
      const list = view.container.querySelector<HTMLElement>(".message-list")!;
      expect(list.scrollTop).toBe(4200);
      for (const event of events) {
        if (event === "scroll-up") list.scrollTop = 1000;
        else if (event === "scroll-event") fireEvent.scroll(list);
        else if (event === "grow") layout.grow(150);
        else if (event === "frame") layout.runFrames();
        else {
          words += " more";
          context = answer();
          view.rerender(<ChatPage />);
        }
      }
      expect(list.scrollTop).toBe(expectedTop);
    } finally {
      layout.restore();
    }
  });

  it("keeps the answer's element and its unchanged Markdown when the stored answer replaces the streamed one", () => {
    const question: ChatUiMessage = { id: "local-1", role: "user", text: "Plan?" };
    const streamed: ChatUiMessage = { id: "pending-1", role: "assistant", text: "First part.\n\nSecond" };
    context = { ...baseContext([question, streamed]), isBusy: true };
    const view = render(<ChatPage />);
    const article = view.container.querySelector("article[data-role='assistant']");
    const firstBlock = article?.querySelector(".message-content p");
    expect(firstBlock).toHaveTextContent("First part.");
    const holder = article?.querySelector(".message-content")?.parentElement;
    expect(holder).toHaveClass("answer-block");
    context = {
      ...baseContext([
        { id: "m-user", role: "user", text: "Plan?", renderKey: "local-1" },
        { id: answerId, role: "assistant", text: "First part.\n\nSecond **part**.", renderKey: "pending-1" },
      ]),
      isBusy: false,
    };
    view.rerender(<ChatPage />);
    const after = view.container.querySelector("article[data-role='assistant']");
    expect(after).toBe(article);
    expect(after?.querySelector(".message-content p")).toBe(firstBlock);
    // Laid out as while it streamed: a long answer is not laid out afresh when it ends.
    expect(after?.querySelector(".message-content")?.parentElement).toBe(holder);
    expect(holder).toHaveClass("answer-block");
    expect(after?.querySelector("strong")).toHaveTextContent("part");
    expect(after).toHaveTextContent("First part. Second part.");
    expect(screen.getByRole("button", { name: "Thumbs up" })).toBeInTheDocument();
  });
});
