import { describe, expect, it } from "vitest";
import { createInbox, MAX_STREAM_FRAME_LENGTH } from "./inbox";
import type { ChatSocket } from "./environment";
import type { ChatStreamFrame } from "./protocol";

// A script step: a frame type delivered by the current socket, or one of the named steps.
type Step = string;

// Runs a script against an inbox whose batches run when the script says ("run"); each item taken costs one
// unit of the budget. "close" delivers the socket's close, "swap" replaces the socket (and "old:x" delivers
// on the replaced one), "settle" ends the turn, "junk" is no frame, "huge:x" a frame over the bound.
function play(budget: number | null, script: Step[]) {
  const runs: (() => void)[] = [];
  let tick = 0;
  let settled = false;
  let old = {} as ChatSocket;
  let current: ChatSocket = old;
  const taken: string[] = [];
  const inbox = createInbox({
    batches: budget === null ? undefined : { schedule: (run) => runs.push(run), now: () => tick++, budgetMs: budget },
    settled: () => settled,
    current: () => current,
    decode: (data) => (typeof data === "string" && data.startsWith("{") ? (JSON.parse(data) as ChatStreamFrame) : null),
    onClose: () => taken.push("close"),
    onFrame: (frame) => taken.push(frame.type),
    onOversize: (frame) => taken.push(`refused ${frame.type}`),
  });
  const frame = (type: string, padding = "") => JSON.stringify({ type, padding });
  for (const step of script) {
    if (step === "run") runs.shift()?.();
    else if (step === "settle") settled = true;
    else if (step === "swap") [old, current] = [current, {} as ChatSocket];
    else if (step === "close") inbox.deliver({ socket: current, closed: true });
    else if (step === "junk") inbox.deliver({ socket: current, data: "not json" });
    else if (step.startsWith("old:")) inbox.deliver({ socket: old, data: frame(step.slice(4)) });
    else if (step.startsWith("huge:"))
      inbox.deliver({ socket: current, data: frame(step.slice(5), "x".repeat(MAX_STREAM_FRAME_LENGTH)) });
    else inbox.deliver({ socket: current, data: frame(step) });
  }
  return { taken, scheduled: runs.length };
}

describe("inbox", () => {
  it.each([
    ["without batches, each item as it comes", null, ["a", "b", "close"], ["a", "b", "close"], 0],
    ["nothing before its batch runs, and one run for all that waits", 3, ["a", "b", "c"], [], 1],
    [
      "a budget's worth per batch, in order, the close after the frames before it",
      2,
      ["a", "b", "c", "close", "run"],
      ["a", "b"],
      1,
    ],
    ["the next batch takes the rest", 2, ["a", "b", "c", "close", "run", "run"], ["a", "b", "c", "close"], 0],
    ["a batch that empties the inbox schedules none", 5, ["a", "b", "run"], ["a", "b"], 0],
    ["a frame that arrives after a batch ran gets a batch of its own", 5, ["a", "run", "b"], ["a"], 1],
    ["what a replaced socket delivered is dropped", null, ["a", "swap", "old:b", "c"], ["a", "c"], 0],
    ["a socket replaced while its items wait loses them", 5, ["a", "b", "swap", "c", "run"], ["c"], 0],
    ["once the turn settles, what waits is dropped", 1, ["a", "b", "c", "run", "settle", "run"], ["a"], 0],
    ["nothing is taken after the turn settled", null, ["a", "settle", "b", "close"], ["a"], 0],
    ["data that is no frame is skipped", null, ["junk", "a"], ["a"], 0],
    ["a frame over the bound is refused", null, ["huge:answer_delta"], ["refused answer_delta"], 0],
    ["the turn's end is taken whatever its size", null, ["huge:done", "huge:cancelled"], ["done", "cancelled"], 0],
  ] as const)("%s", (_name, budget, script, taken, scheduled) => {
    expect(play(budget, [...script])).toEqual({ taken, scheduled });
  });
});
