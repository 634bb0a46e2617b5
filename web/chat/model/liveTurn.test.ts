import { describe, expect, it } from "vitest";
import type { ChatUiMessage, StreamActivity } from "../../shared/chatTypes";
import {
  applyActivity,
  applyAttemptReset,
  applyThinking,
  applyWarning,
  clearRetryNotices,
  joinStreamChunk,
  joinStreamText,
  keepRenderKeys,
  newStreamBuffer,
  paintStream,
  workingMessage,
} from "./liveTurn";

const activity = (fields: Partial<StreamActivity>): StreamActivity => ({
  message: null,
  activity: null,
  count: null,
  path: null,
  filename: null,
  title: null,
  display_title: null,
  action: null,
  tool: null,
  source_path: null,
  destination_path: null,
  ...fields,
});

describe("joinStreamText", () => {
  it.each([
    ["empty old text", "", "\r\n Hello", "Hello"],
    ["empty chunk", "Hi", "", "Hi"],
    ["sentence end then capital breaks the line", "Done.", "Next", "Done.\nNext"],
    ["closing paren then digit breaks the line", "(see above)", "2 more", "(see above)\n2 more"],
    ["lower then capital breaks the line", "the end", "Start", "the end\nStart"],
    ["lower then lower joins directly", "hel", "lo", "hello"],
    ["a space at the seam joins directly", "Done. ", "Next", "Done. Next"],
    ["a leading space in the chunk joins directly", "Done.", " Next", "Done. Next"],
    ["CR line breaks in the chunk are normalized", "a", "b\r\nc\rd", "ab\nc\nd"],
    ["leading blank lines of the first chunk go", "", "\n\n  Hi", "Hi"],
    ["the seam of a long text breaks the line", `${"x ".repeat(5000)}Done.`, "Next", `${"x ".repeat(5000)}Done.\nNext`],
  ])("%s", (_name, previous, chunk, expected) => {
    expect(joinStreamText(previous, chunk)).toBe(expected);
  });
});

describe("joinStreamChunk", () => {
  // Seams turn on the end of the text so far, which the kept tail stands for.
  it.each<[string, string[]]>([
    ["sentences and words over many chunks", ["Done.", "Next", " and", "More", "(see)", "2 more", "x", "Y"]],
    ["chunks longer than the kept end", ["a ".repeat(40), "Done.", `${"b".repeat(30)}.`, "Start", "c"]],
    ["line breaks and leading spaces", ["\r\n  First", "\r\nline", "\rTwo.", "Three"]],
  ])("%s join as whole texts do", (_name, chunks) => {
    let whole = "";
    let joined = { text: "", tail: "" };
    for (const chunk of chunks) {
      whole = joinStreamText(whole, chunk);
      joined = joinStreamChunk(joined, chunk);
      expect(joined).toEqual({ text: whole, tail: whole.slice(-16) });
    }
  });

  it("decides the seam from the kept end alone", () => {
    expect(joinStreamChunk({ text: "abc", tail: "Done." }, "Next").text).toBe("abc\nNext");
  });
});

describe("the pending message", () => {
  it("shows the working text until answer text is painted", () => {
    const buffer = newStreamBuffer("pending-1", "portfolio");
    buffer.streamedText = joinStreamText(buffer.streamedText, "Hello");
    const working = workingMessage("pending-1", "portfolio");
    expect(paintStream(buffer, working)).toMatchObject({ id: "pending-1", text: "Hello" });
    expect(paintStream(buffer, working).state).toBeUndefined();
    expect(buffer.paintedStreamedText).toBe("Hello");
  });

  it("keeps one thinking entry, the whole reasoning so far", () => {
    const buffer = newStreamBuffer("p", "portfolio");
    let message: ChatUiMessage = workingMessage("p", "portfolio");
    message = applyThinking(buffer, message, "Looking ");
    message = applyActivity(buffer, message, activity({ activity: "search", message: "Searching docs" }));
    message = applyThinking(buffer, message, "closer");
    expect(message.liveActivities?.map((entry) => `${entry.kind}:${entry.message}`)).toEqual([
      "search:Searching docs",
      "thinking:Looking closer",
    ]);
    expect(message.state).toBe("working");
  });

  it("shows two identical warnings once and keeps only the newest retry notice", () => {
    const buffer = newStreamBuffer("p", "portfolio");
    let message: ChatUiMessage = workingMessage("p", "portfolio");
    message = applyWarning(buffer, message, "Slow source", 1000);
    message = applyWarning(buffer, message, " Slow source ", 2000);
    message = applyWarning(buffer, message, "Retrying in 5 seconds... attempt 1/5.", 3000);
    message = applyWarning(buffer, message, "Retrying in 10 seconds... attempt 2/5.", 4000);
    expect(message.liveActivities?.map((entry) => entry.message)).toEqual([
      "Slow source",
      "Retrying in 10 seconds... attempt 2/5.",
    ]);
    expect(message.liveActivity).toEqual({
      kind: "warning",
      message: "Retrying in 10 seconds... attempt 2/5.",
      createdAtMs: 4000,
    });
  });

  it("drops the oldest activity at the thirteenth", () => {
    const buffer = newStreamBuffer("p", "portfolio");
    let message: ChatUiMessage = workingMessage("p", "portfolio");
    for (let index = 1; index <= 13; index += 1) {
      message = applyActivity(buffer, message, activity({ activity: "tool_call", message: `step ${index}` }));
    }
    expect(message.liveActivities).toHaveLength(12);
    expect(message.liveActivities?.[0]?.message).toBe("step 2");
  });

  it.each([
    [
      "a read by filename",
      activity({ activity: "file_read", count: 1, path: "ops/plan.md", filename: "plan.md" }),
      "Read plan.md",
      1,
    ],
    [
      "a read whose filename is a UUID",
      activity({ count: 2, path: "ops/notes.md", filename: "0b8f3c1e-2d4a-4f6b-9c8d-1a2b3c4d5e6f" }),
      "Read notes.md",
      2,
    ],
    ["a numbered read message", activity({ message: "read file: 3" }), "Read file", 3],
  ])("%s", (_name, event, live, count) => {
    const buffer = newStreamBuffer("p", "portfolio");
    const message = applyActivity(buffer, workingMessage("p", "portfolio"), event);
    expect(message.liveActivity).toEqual({ kind: "reading", message: live });
    expect(message.fileReadCount).toBe(count);
  });

  it("replaces a read of the same path", () => {
    const buffer = newStreamBuffer("p", "portfolio");
    let message = applyActivity(
      buffer,
      workingMessage("p", "portfolio"),
      activity({ activity: "file_read", path: "a.md", message: "first" }),
    );
    message = applyActivity(buffer, message, activity({ activity: "file_read", path: "a.md", message: "again" }));
    message = applyActivity(buffer, message, activity({ activity: "file_read", path: "b.md", message: "other" }));
    expect(message.readActivities?.map((read) => read.message)).toEqual(["again", "other"]);
  });

  it("keeps the previous live activity when a tool event has no text", () => {
    const buffer = newStreamBuffer("p", "portfolio");
    const before = applyActivity(
      buffer,
      workingMessage("p", "portfolio"),
      activity({ activity: "search", message: "Finding" }),
    );
    const after = applyActivity(buffer, before, activity({ activity: "tool_call", tool: "movePath", message: "" }));
    expect(after.liveActivity).toEqual(before.liveActivity);
    expect(after.liveActivities).toEqual(before.liveActivities);
  });

  it("voids the streamed answer on an attempt reset", () => {
    const buffer = newStreamBuffer("p", "portfolio");
    buffer.streamedText = "half an answer";
    const message = applyAttemptReset(buffer, paintStream(buffer, undefined), "Retrying with another model.");
    expect(message).toMatchObject({
      state: "working",
      text: "Retrying with another model.",
      statusNote: "Retrying with another model.",
    });
    expect(message.liveActivities).toEqual([{ kind: "warning", message: "Retrying with another model." }]);
    expect(buffer.streamedText + buffer.paintedStreamedText).toBe("");
  });

  it("clears retry notices once connected", () => {
    const notice = "Agent provider stopped responding. Retrying in 5 seconds... attempt 1/3.";
    const message: ChatUiMessage = {
      id: "p",
      role: "assistant",
      text: notice,
      statusNote: notice,
      liveActivity: { kind: "warning", message: notice },
      liveActivities: [
        { kind: "search", message: "Searching docs" },
        { kind: "warning", message: notice },
      ],
    };
    const cleared = clearRetryNotices(message);
    expect(cleared.text).toBe("Searching in Korvane...");
    expect(cleared.statusNote).toBeUndefined();
    expect(cleared.liveActivity).toEqual({ kind: "search", message: "Searching docs" });
    expect(cleared.liveActivities).toEqual([{ kind: "search", message: "Searching docs" }]);
  });
});

describe("keepRenderKeys", () => {
  const message = (id: string, role: ChatUiMessage["role"], renderKey?: string): ChatUiMessage =>
    renderKey ? { id, role, text: id, renderKey } : { id, role, text: id };
  it.each([
    [
      "the turn's question and answer take the keys of the optimistic and pending ones",
      [message("a", "user"), message("b", "assistant"), message("local-1", "user"), message("pending-1", "assistant")],
      [message("a", "user"), message("b", "assistant"), message("u2", "user"), message("m2", "assistant")],
      ["a", "b", "local-1", "pending-1"],
    ],
    [
      "a steering message above the streamed answer pairs by role",
      [message("local-1", "user"), message("local-2", "user"), message("pending-1", "assistant")],
      [message("u1", "user"), message("u2", "user"), message("m1", "assistant")],
      ["local-1", "local-2", "pending-1"],
    ],
    [
      "a message already keyed keeps its first key",
      [message("u1", "user", "local-1"), message("pending-2", "assistant")],
      [message("u1", "user"), message("m2", "assistant")],
      ["u1", "pending-2"],
    ],
    [
      "stored messages with nothing to replace keep their ids",
      [message("a", "user")],
      [message("a", "user"), message("m1", "assistant")],
      ["a", "m1"],
    ],
  ])("%s", (_name, shown, stored, keys) => {
    expect(keepRenderKeys(shown, stored).map((entry) => entry.renderKey ?? entry.id)).toEqual(keys);
  });
});
