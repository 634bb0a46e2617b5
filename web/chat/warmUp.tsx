// The chat screen's warm-up: once the screen is shown, the answers' Markdown and then the message list are drawn
// once out of sight while the page is idle, so that the first conversation opened does not pay for the engine's
// first runs of the parser, the renderer and the list. Once in a page.
import { createRef } from "react";
import { MessageMarkdown, parseMessageMarkdown } from "../documents";
import { drawOutOfSight } from "../shared/drawOutOfSight";
import type { ChatUiMessage, FeedbackRating } from "../shared/chatTypes";
import { MessageList, type MessageActions } from "./MessageList";

// A short answer with the constructs answers hold most, block by block. The first answers drawn in a page take
// several times as long as later ones, while the engine compiles the parser and the renderer and the browser loads
// the fonts of bold, italic and code text.
const sampleBlocks = [
  "## Summary",
  "The answer holds **strong** text and a [link](https://example.com/).",
  "It holds *emphasized* text and `inline code`:",
  ["1. a numbered item", "2. another, with a list inside:", "   - a bullet"].join("\n"),
  "> A quotation.",
  ["| name | value |", "|---|---|", "| a | 1 |"].join("\n"),
  ["```ts", "const value = 1;", "```"].join("\n"),
];

// A question and its answer, as a conversation opened from the history holds them (ids such as the service's). Two
// and no more: a long sample has the engine compile the list's passes over every message for the sample's list, and
// the first conversation opened then throws that code away and runs them slower than without it.
const sampleListMessages: ChatUiMessage[] = [
  { id: "00000000-0000-4000-8000-000000000001", role: "user", text: "What changed?" },
  {
    id: "00000000-0000-4000-8000-000000000002",
    role: "assistant",
    text: "Two things changed:\n\n1. **one**\n2. *two*",
  },
];
const noActions: MessageActions = {
  context: () => {
    throw new Error("the sample list is never acted on");
  },
  keepScroll: (open) => open(),
};
const noFeedback: Record<string, FeedbackRating> = {};
const ignore = () => {};

function drawSampleList(): void {
  drawOutOfSight(
    <div className="chat-body active-chat">
      <MessageList
        listRef={createRef()}
        messages={sampleListMessages}
        isBusy={false}
        chatScrollBehavior="stream-in-view"
        conversationId="00000000-0000-4000-8000-000000000003"
        feedback={noFeedback}
        actions={noActions}
        onRate={ignore}
        onOpenSource={ignore}
        onOpenWiki={ignore}
      />
    </div>,
    { width: 760, height: 600 },
  );
}

// Each small enough for one idle period. The Markdown goes a block a step: in WebKitGTK the first layout of bold,
// italic, heading or list text takes 10-20 ms for each, and the steps there run from a timer, not in idle time.
const steps: readonly (() => void)[] = [
  () => parseMessageMarkdown(sampleBlocks.join("\n\n")),
  ...sampleBlocks.map((block) => () => drawOutOfSight(<MessageMarkdown text={block} />, { width: 720 })),
  drawSampleList,
];
let stepsDone = 0;

// The page's next idle period. WebKitGTK has no idle callback: there it runs in a task of its own after the next
// frame, so that a frame and the input that came meanwhile go between two. Returns its cancel.
function whenIdle(callback: () => void): () => void {
  if (typeof requestIdleCallback === "function") {
    const idle = requestIdleCallback(callback);
    return () => cancelIdleCallback(idle);
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(callback);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

// Runs the steps left, each in an idle period of its own from the one after the next frame (the frame that shows
// the screen does not wait for them); while `busy` (an answer streams in), they wait. Returns the cancel.
export function startChatWarmUp(busy: () => boolean): () => void {
  let cancel = () => {};
  const later = (step: () => void) => {
    cancel = whenIdle(() => (busy() ? later(step) : step()));
  };
  const next = () => {
    const step = steps[stepsDone];
    if (!step) return;
    stepsDone += 1;
    step();
    later(next);
  };
  const frame = requestAnimationFrame(() => later(next));
  return () => {
    cancelAnimationFrame(frame);
    cancel();
  };
}

// A new page, as far as the warm-up knows: every step runs again. For the tests.
export function resetChatWarmUp(): void {
  stepsDone = 0;
}
