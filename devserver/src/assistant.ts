// The scripted assistant: what it answers to a prompt, as a list of chat events.

import { richActivities, richAnswer, richCitations, richTurnEvents } from "./assistant/richTurn.js";

/** How the scripted assistant answers the next turn(s). */
export interface ChatScript {
  answer?: string;
  /** Events to stream instead of the default ones; done is added unless given. */
  steps?: { event_type: string; payload: Record<string, unknown>; transient?: boolean }[];
  frameDelayMs?: number;
  /** Events sent in one go between delays (1 unless given): a flood sends thousands at once. */
  stepsPerTick?: number;
  /** The turn waits before each of these steps (counted from 0) until `/chat-resume`: a test then acts while the
   * answer is still open, however long the page takes to come to it. */
  pauseBeforeSteps?: number[];
  /** Send every answer delta first as a transient live delta, then durably. */
  transientTwins?: boolean;
  /** "failed" ends the turn with an error event and done {status: "failed"}. */
  status?: "completed" | "failed";
  errorMessage?: string;
  /** The server loses the turn after this many events: nothing more is sent or saved. */
  abandonAfterSteps?: number;
  title?: string;
}

export interface PlannedEvent {
  event_type: string;
  payload: Record<string, unknown>;
  transient?: boolean;
}

export interface AssistantPlan {
  events: PlannedEvent[];
  status: "completed" | "failed";
  errorMessage: string | null;
  activities: unknown[];
  citations: unknown[];
  abandonAfterSteps: number | null;
  title: string | null;
  generatesDocuments: boolean;
}

export function titleFor(message: string): string {
  const words = message.trim().split(/\s+/).filter(Boolean).slice(0, 6).join(" ");
  const title = words.length > 60 ? `${words.slice(0, 57)}...` : words;
  return title === "" ? "New chat" : title;
}

function topicOf(message: string): string {
  const topic = message.trim().replace(/\s+/g, " ");
  return topic.length > 80 ? `${topic.slice(0, 77)}...` : topic;
}

export function defaultAnswer(message: string): string {
  return richAnswer(topicOf(message));
}

/** Splits text into deltas of a few words each, keeping every character. */
export function chunkAnswer(text: string, wordsPerChunk = 3): string[] {
  const pieces = text.match(/\S+\s*/g) ?? [];
  const leading = /^\s*/.exec(text)?.[0] ?? "";
  const chunks: string[] = [];
  for (let index = 0; index < pieces.length; index += wordsPerChunk) {
    chunks.push(pieces.slice(index, index + wordsPerChunk).join(""));
  }
  if (chunks.length > 0 && leading) chunks[0] = leading + chunks[0];
  return chunks.length > 0 ? chunks : [text];
}

const READ_ACTIVITY = {
  message: "Read Welcome.md",
  activity: "file_read",
  path: "workspace/Welcome.md",
  filename: "Welcome.md",
  count: 1,
};

export function planAnswer(message: string, script: ChatScript | null): AssistantPlan {
  const answer = script?.answer ?? defaultAnswer(message);
  const status = script?.status ?? "completed";
  let events: PlannedEvent[];
  if (script?.steps) {
    events = script.steps.map((step) => ({ ...step, payload: { ...step.payload } }));
  } else {
    events = script
      ? [
          { event_type: "thinking_status", payload: { message: "Searching the workspace..." } },
          { event_type: "activity", payload: { ...READ_ACTIVITY } },
        ]
      : richTurnEvents(topicOf(message));
    for (const delta of chunkAnswer(answer)) {
      if (script?.transientTwins) events.push({ event_type: "answer_delta", payload: { delta }, transient: true });
      events.push({ event_type: "answer_delta", payload: { delta } });
    }
  }
  return {
    events,
    status,
    errorMessage: status === "failed" ? (script?.errorMessage ?? "The assistant could not finish this answer.") : null,
    activities: script?.steps
      ? []
      : script
        ? [{ type: "file_read", message: READ_ACTIVITY.message, path: READ_ACTIVITY.path, count: 1 }]
        : richActivities,
    citations: script?.steps
      ? []
      : script
        ? [
            {
              type: "korvane_document",
              index: 1,
              path: "workspace/Welcome.md",
              title: "Welcome",
              snippet: "Korvane keeps your team's knowledge in one place.",
            },
          ]
        : richCitations,
    generatesDocuments: !script,
    abandonAfterSteps: script?.abandonAfterSteps ?? null,
    title: script?.title ?? null,
  };
}

/** The whole answer text of a plan, as a non-streaming reply stores it. */
export function planText(plan: AssistantPlan): string {
  return plan.events
    .filter((event) => !event.transient && (event.event_type === "answer_delta" || event.event_type === "delta"))
    .map((event) => String(event.payload.delta ?? ""))
    .join("");
}
