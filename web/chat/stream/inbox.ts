// What the turn's sockets deliver, frames and closes, taken in the order they came: at once, or in batches
// that each spend at most a budget of time, so a flood of frames never holds the page.
import type { ChatStreamFrame } from "./protocol";
import type { ChatFrameBatches, ChatSocket } from "./environment";

// The longest frame a turn takes, in UTF-16 code units, but for the turn's end, which carries the whole
// conversation. Real deltas are a few words; a longer frame is a fault or an attack and ends the turn.
export const MAX_STREAM_FRAME_LENGTH = 256 * 1024;
export const FRAME_TOO_LARGE = "The answer stream sent a frame larger than 256 KB, so the answer was stopped.";

export type InboxItem = { socket: ChatSocket; data?: unknown; closed?: true };

export type InboxOptions = {
  batches?: ChatFrameBatches;
  settled: () => boolean;
  // Only what the turn's current socket delivered is taken; a replaced socket's leftovers are dropped.
  current: () => ChatSocket | null;
  // A socket's message as a chat frame, or null when it is none.
  decode: (data: unknown) => ChatStreamFrame | null;
  onClose: () => void;
  onFrame: (frame: ChatStreamFrame) => void;
  onOversize: (frame: ChatStreamFrame) => void;
};

export type Inbox = { deliver(item: InboxItem): void };

export function createInbox(options: InboxOptions): Inbox {
  const { batches } = options;
  const queue: InboxItem[] = [];
  let start = 0;
  let scheduled = false;

  function deliver(item: InboxItem): void {
    if (!batches) {
      take(item);
      return;
    }
    queue.push(item);
    if (scheduled) return;
    scheduled = true;
    batches.schedule(applyBatch);
  }

  function applyBatch(): void {
    scheduled = false;
    const started = batches!.now();
    while (start < queue.length && !options.settled()) {
      take(queue[start]!);
      start += 1;
      if (batches!.now() - started >= batches!.budgetMs) break;
    }
    if (options.settled() || start === queue.length) {
      queue.length = 0;
      start = 0;
      return;
    }
    scheduled = true;
    batches!.schedule(applyBatch);
  }

  function take(item: InboxItem): void {
    if (item.socket !== options.current() || options.settled()) return;
    if (item.closed) {
      options.onClose();
      return;
    }
    const frame = options.decode(item.data);
    if (!frame) return;
    if (typeof item.data === "string" && item.data.length > MAX_STREAM_FRAME_LENGTH && !endsTurn(frame)) {
      options.onOversize(frame);
      return;
    }
    options.onFrame(frame);
  }

  return { deliver };
}

function endsTurn(frame: ChatStreamFrame): boolean {
  return frame.type === "done" || frame.type === "cancelled";
}
