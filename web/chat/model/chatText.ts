// Conversation titles, summaries and the wording of chat failures.
import type { ChatConversationSummary } from "../../shared/chatTypes";

export function titleFromPrompt(prompt: string): string {
  const collapsed = prompt.replace(/\s+/g, " ").trim();
  if (collapsed === "") return "New chat";
  if (collapsed.length <= 80) return collapsed;
  return `${collapsed.slice(0, 77).trimEnd()}...`;
}

export const unreachableAiServerText = "There was an error trying to reach the AI server.";

const upstreamMarkers = [
  "provider returned error",
  "temporarily rate-limited upstream",
  "temporarily rate limited upstream",
];
const streamFailureMarkers = [
  "response.failed",
  "responseerror",
  "stream closed with reason",
  "internal stream ended unexpectedly",
  "assistant stream stopped before completion",
  "chat stream ended before a final conversation",
];

/** Maps an already formatted error text to what the chat shows. */
export function chatErrorDisplay(message: string): string {
  const trimmed = message.trim();
  if (trimmed === "") return unreachableAiServerText;
  const lower = trimmed.toLowerCase();
  const upstream =
    upstreamMarkers.some((marker) => lower.includes(marker)) ||
    (lower.includes("upstream") && (lower.includes("rate-limit") || lower.includes("rate limited")));
  if (upstream) return "Upstream error";
  if (streamFailureMarkers.some((marker) => lower.includes(marker))) return unreachableAiServerText;
  return trimmed;
}

/** The stored `error_details` of a message or run as display text. */
export function errorDetailsText(details: unknown): string {
  if (typeof details === "string") return chatErrorDisplay(details);
  if (typeof details === "object" && details !== null) {
    const message = (details as { message?: unknown }).message;
    return chatErrorDisplay(typeof message === "string" ? message : JSON.stringify(details));
  }
  return chatErrorDisplay(String(details ?? ""));
}

export function optimisticConversationSummary(
  id: string,
  projectTarget: string | null,
  prompt: string,
  nowIso: string,
): ChatConversationSummary {
  return {
    id,
    project_id: projectTarget === "unfiled" ? null : projectTarget,
    title: titleFromPrompt(prompt),
    created_at: nowIso,
    updated_at: nowIso,
  };
}

function updatedTime(summary: ChatConversationSummary): number {
  const time = Date.parse(summary.updated_at ?? "");
  return Number.isNaN(time) ? 0 : time;
}

/** Newest first; rows with the same time keep their order. */
export function sortByUpdated(list: ChatConversationSummary[]): ChatConversationSummary[] {
  return [...list].sort((a, b) => updatedTime(b) - updatedTime(a));
}

export function upsertSummary(
  list: ChatConversationSummary[],
  summary: ChatConversationSummary,
): ChatConversationSummary[] {
  return sortByUpdated([summary, ...list.filter((row) => row.id !== summary.id)]);
}
