// The chat screen's warm-up: once the screen is shown, a message list with a question and its answer is drawn out of
// sight while the page is idle, so that the first conversation opened does not pay for the engine's first runs of
// the list, the answer's Markdown parser and its renderer. Once in a page. Drawing a longer sample answer a block a
// step ahead of it took nothing measurable off the open, in Chromium or in the desktop program.
import { createRef } from "react";
import { drawOutOfSight } from "../shared/drawOutOfSight";
import type { ChatUiMessage, FeedbackRating } from "../shared/chatTypes";
import { MessageList, type MessageActions } from "./MessageList";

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

let sampleListDrawn = false;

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

// Draws the sample list in an idle period from the one after the next frame (the frame that shows the screen does
// not wait for it), unless a page's earlier chat screen did; while `busy` (an answer streams in), it waits. Returns
// the cancel.
export function startChatWarmUp(busy: () => boolean): () => void {
  if (sampleListDrawn) return () => {};
  let cancel = () => {};
  const later = (step: () => void) => {
    cancel = whenIdle(() => (busy() ? later(step) : step()));
  };
  const frame = requestAnimationFrame(() =>
    later(() => {
      if (sampleListDrawn) return;
      sampleListDrawn = true;
      drawSampleList();
    }),
  );
  return () => {
    cancelAnimationFrame(frame);
    cancel();
  };
}

// A new page, as far as the warm-up knows: the list is drawn again. For the tests.
export function resetChatWarmUp(): void {
  sampleListDrawn = false;
}
