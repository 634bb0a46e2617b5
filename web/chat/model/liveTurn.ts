// The pending assistant message of a running turn, rebuilt on every stream event.
import type {
  ChatActivityRecord,
  ChatUiMessage,
  ReadActivity,
  SearchScene,
  StreamActivity,
} from "../../shared/chatTypes";
import { normalizeLineBreaks } from "./messageModel";
import { activityKind, toolActivityText } from "./toolText";
import { displayFileName } from "./values";

export const searchingText = "Searching your Organization";
export const workingText = "Searching in Korvane...";
export const maxActivities = 12;

export type StreamBuffer = {
  pendingId: string;
  scene: SearchScene;
  streamedText: string;
  streamedThinkingText: string;
  paintedStreamedText: string;
  // The last characters of the two streamed texts (see `JoinedText`).
  streamedTail: string;
  streamedThinkingTail: string;
};

export function newStreamBuffer(pendingId: string, scene: SearchScene): StreamBuffer {
  return {
    pendingId,
    scene,
    streamedText: "",
    streamedThinkingText: "",
    paintedStreamedText: "",
    streamedTail: "",
    streamedThinkingTail: "",
  };
}

const isSpace = (char: string | undefined) => char !== undefined && /\s/.test(char);

// The end of the text the seam rules look at: end-anchored patterns scan a whole string from its start.
const seamTail = 16;

// A joined text with its last characters kept beside it. Reading the end of a text built by appends makes the
// engine copy the whole of it into one flat string, on every chunk: the kept end spares that.
export type JoinedText = { text: string; tail: string };

/**
 * Joins a streamed chunk to the text so far (itself a joined text), breaking the line where two sentences would
 * run together. Costs the chunk, not the text so far, so that a long answer's deltas stay cheap: the seam rules
 * read only the kept end.
 */
export function joinStreamChunk(previous: JoinedText, chunk: string): JoinedText {
  if (chunk === "") return previous;
  const piece = normalizeLineBreaks(chunk);
  if (previous.text === "") {
    const text = piece.replace(/^\s+/, "");
    return { text, tail: text.slice(-seamTail) };
  }
  const tail = previous.tail;
  const last = tail[tail.length - 1];
  const first = piece[0];
  let separator = "";
  if (!isSpace(last) && !isSpace(first)) {
    const sentenceEnd = /[.!?)]$/.test(tail) && /^[\p{Lu}0-9]/u.test(piece);
    const wordJoin = /\p{Ll}$/u.test(tail) && /^\p{Lu}/u.test(piece);
    if (sentenceEnd || wordJoin) separator = "\n";
  }
  const added = separator + piece;
  return { text: previous.text + added, tail: (tail + added).slice(-seamTail) };
}

export function joinStreamText(previous: string, chunk: string): string {
  return joinStreamChunk({ text: previous, tail: previous.slice(-seamTail) }, chunk).text;
}

/** Adds an answer delta to the buffer's streamed text. */
export function appendStreamedText(buffer: StreamBuffer, delta: string): void {
  const joined = joinStreamChunk({ text: buffer.streamedText, tail: buffer.streamedTail }, delta);
  buffer.streamedText = joined.text;
  buffer.streamedTail = joined.tail;
}

export function isRetryNotice(message: string | undefined): boolean {
  if (!message) return false;
  return /agent provider stopped responding/i.test(message) || /retrying in[\s\S]*attempt/i.test(message);
}

/** Appends an activity unless it repeats the last one; keeps the newest twelve. */
export function appendActivity(list: ChatActivityRecord[], entry: ChatActivityRecord): ChatActivityRecord[] {
  const last = list[list.length - 1];
  if (last && last.kind === entry.kind && last.message.trim() === entry.message.trim()) return list;
  return [...list, entry].slice(-maxActivities);
}

export function searchingMessage(pendingId: string, scene: SearchScene): ChatUiMessage {
  return { id: pendingId, role: "assistant", scene, state: "searching", text: searchingText };
}

export function workingMessage(pendingId: string, scene: SearchScene): ChatUiMessage {
  return { id: pendingId, role: "assistant", scene, state: "working", text: workingText };
}

/** The pending message from the buffer and the previous pending message, with `changes` on top. */
export function streamMessage(
  buffer: StreamBuffer,
  previous: ChatUiMessage | undefined,
  changes: Partial<ChatUiMessage> = {},
): ChatUiMessage {
  const streamed = buffer.streamedText || buffer.paintedStreamedText;
  const message: ChatUiMessage = {
    id: buffer.pendingId,
    role: "assistant",
    text: streamed || workingText,
    scene: previous?.scene ?? buffer.scene,
  };
  if (!streamed) message.state = "working";
  if (previous?.statusNote !== undefined) message.statusNote = previous.statusNote;
  if (previous?.liveActivity) message.liveActivity = previous.liveActivity;
  if (previous?.liveActivities) message.liveActivities = previous.liveActivities;
  if (previous?.fileReadCount !== undefined) message.fileReadCount = previous.fileReadCount;
  if (previous?.readActivities) message.readActivities = previous.readActivities;
  return { ...message, ...changes };
}

/** Copies the streamed text into the pending message (one repaint). */
export function paintStream(buffer: StreamBuffer, previous: ChatUiMessage | undefined): ChatUiMessage {
  buffer.paintedStreamedText = buffer.streamedText;
  return streamMessage(buffer, previous);
}

export function applyThinking(buffer: StreamBuffer, previous: ChatUiMessage | undefined, delta: string): ChatUiMessage {
  const joined = joinStreamChunk({ text: buffer.streamedThinkingText, tail: buffer.streamedThinkingTail }, delta);
  buffer.streamedThinkingText = joined.text;
  buffer.streamedThinkingTail = joined.tail;
  const activity: ChatActivityRecord = { kind: "thinking", message: buffer.streamedThinkingText };
  const list = (previous?.liveActivities ?? []).filter((entry) => entry.kind !== "thinking");
  return streamMessage(buffer, previous, {
    liveActivity: activity,
    liveActivities: [...list, activity].slice(-maxActivities),
  });
}

export function applyWarning(
  buffer: StreamBuffer,
  previous: ChatUiMessage | undefined,
  message: string,
  nowMs: number,
): ChatUiMessage {
  const activity: ChatActivityRecord = { kind: "warning", message, createdAtMs: nowMs };
  let list = previous?.liveActivities ?? [];
  if (isRetryNotice(message)) list = list.filter((entry) => !isRetryNotice(entry.message));
  return streamMessage(buffer, previous, { liveActivity: activity, liveActivities: appendActivity(list, activity) });
}

function readFileNumber(message: string): number | undefined {
  const match = /^read file:\s*(\d+)/i.exec(message.trim());
  return match ? Number(match[1]) : undefined;
}

export function isReadActivity(activity: StreamActivity): boolean {
  return (
    activity.activity === "file_read" ||
    typeof activity.count === "number" ||
    readFileNumber(activity.message ?? "") !== undefined
  );
}

export function applyActivity(
  buffer: StreamBuffer,
  previous: ChatUiMessage | undefined,
  activity: StreamActivity,
): ChatUiMessage {
  const list = previous?.liveActivities ?? [];
  if (isReadActivity(activity)) return applyRead(buffer, previous, activity, list);
  const message = toolActivityText({
    tool: activity.tool,
    message: activity.message,
    path: activity.path,
    sourcePath: activity.source_path,
    destinationPath: activity.destination_path,
  });
  if (!message) return streamMessage(buffer, previous);
  const live: ChatActivityRecord = { kind: activityKind(activity.activity), message };
  if (activity.tool) live.tool = activity.tool;
  if (activity.action) live.action = activity.action;
  return streamMessage(buffer, previous, { liveActivity: live, liveActivities: appendActivity(list, live) });
}

function applyRead(
  buffer: StreamBuffer,
  previous: ChatUiMessage | undefined,
  activity: StreamActivity,
  list: ChatActivityRecord[],
): ChatUiMessage {
  const message = (activity.message ?? "").trim();
  const numbered = readFileNumber(message);
  const count = activity.count ?? numbered;
  const path = (activity.path ?? "").trim();
  const filename = displayFileName((activity.filename ?? "").trim(), path);
  const entry: ReadActivity = { message: message || "Read file." };
  if (count !== undefined) entry.count = count;
  if (path) entry.path = path;
  if (filename) entry.filename = filename;
  const reads = [...(previous?.readActivities ?? [])];
  const at = reads.findIndex(
    (read) => (count !== undefined && read.count === count) || (path !== "" && read.path === path),
  );
  if (at >= 0) reads[at] = entry;
  else reads.push(entry);
  const named = filename || path || (numbered !== undefined ? "file" : "");
  const live: ChatActivityRecord = { kind: "reading", message: named ? `Read ${named}` : message };
  const changes: Partial<ChatUiMessage> = {
    readActivities: reads,
    liveActivity: live,
    liveActivities: appendActivity(list, live),
  };
  if (count !== undefined) changes.fileReadCount = count;
  return streamMessage(buffer, previous, changes);
}

export function applyAttemptReset(
  buffer: StreamBuffer,
  previous: ChatUiMessage | undefined,
  message: string,
): ChatUiMessage {
  buffer.streamedText = "";
  buffer.streamedThinkingText = "";
  buffer.paintedStreamedText = "";
  buffer.streamedTail = "";
  buffer.streamedThinkingTail = "";
  const warning: ChatActivityRecord = { kind: "warning", message };
  return {
    ...workingMessage(buffer.pendingId, previous?.scene ?? buffer.scene),
    text: message,
    statusNote: message,
    liveActivity: warning,
    liveActivities: [warning],
  };
}

/** Once the stream is connected again its retry notices are stale. */
export function clearRetryNotices(message: ChatUiMessage): ChatUiMessage {
  const list = (message.liveActivities ?? []).filter((entry) => !isRetryNotice(entry.message));
  const next: ChatUiMessage = { ...message, liveActivities: list };
  if (message.liveActivity && isRetryNotice(message.liveActivity.message)) {
    const last = list[list.length - 1];
    if (last) next.liveActivity = last;
    else delete next.liveActivity;
  }
  if (isRetryNotice(message.text)) next.text = workingText;
  if (isRetryNotice(message.statusNote)) delete next.statusNote;
  return next;
}

/**
 * The messages a turn's end stores, each new one keeping the element key of the message it replaces: the shown
 * messages the stored ones do not hold (the optimistic and the pending ones) pair with the new stored messages
 * from the end, by role.
 */
export function keepRenderKeys(shown: ChatUiMessage[], stored: ChatUiMessage[]): ChatUiMessage[] {
  const storedIds = new Set(stored.map((message) => message.id));
  const shownIds = new Set(shown.map((message) => message.id));
  const replaced = shown.filter((message) => !storedIds.has(message.id));
  const result = [...stored];
  let candidate = replaced.length - 1;
  for (let index = result.length - 1; index >= 0 && candidate >= 0; index -= 1) {
    const message = result[index]!;
    if (shownIds.has(message.id)) break;
    const old = replaced[candidate]!;
    if (old.role !== message.role) continue;
    result[index] = { ...message, renderKey: old.renderKey ?? old.id };
    candidate -= 1;
  }
  return result;
}
