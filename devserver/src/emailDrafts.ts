// E-mail drafts the assistant stages on a conversation. A draft may be held back for a number of
// list calls, the way a real server finishes writing one while the client is already polling.

import { randomUUID } from "node:crypto";
import type { Conversation, EmailDraft } from "./state.js";

interface HeldDraft {
  draft: EmailDraft;
  listCallsLeft: number;
}

const held = new WeakMap<Conversation, HeldDraft[]>();

export interface DraftSpec {
  provider?: string;
  to?: string[];
  cc?: string[];
  bcc?: string[];
  subject?: string;
  bodyMarkdown?: string;
}

function renderParagraphs(markdown: string): string {
  const escape = (text: string) =>
    text.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);
  return markdown
    .trim()
    .split(/\n{2,}/)
    .filter((paragraph) => paragraph.trim() !== "")
    .map((paragraph) => `<p>${escape(paragraph).replace(/\n/g, "<br>")}</p>`)
    .join("");
}

/** Stages a draft that the list shows after `afterListCalls` more list calls (0: at once). */
export function stageDraft(conversation: Conversation, spec: DraftSpec, afterListCalls = 0): EmailDraft {
  const body = spec.bodyMarkdown ?? "Hello team,\n\nHere is the update we discussed.";
  const draft: EmailDraft = {
    id: `draft_${randomUUID()}`,
    status: "staged",
    provider: spec.provider ?? "gmail",
    to: spec.to ?? ["team@example.com"],
    cc: spec.cc ?? [],
    bcc: spec.bcc ?? [],
    subject: spec.subject ?? "Draft email",
    bodyMarkdown: body,
    renderedPreviewHtml: renderParagraphs(body),
  };
  if (afterListCalls <= 0) conversation.drafts.push(draft);
  else held.set(conversation, [...(held.get(conversation) ?? []), { draft, listCallsLeft: afterListCalls }]);
  return draft;
}

/** Counts one list call and moves the drafts that are due into the conversation's list. */
export function countListCall(conversation: Conversation): void {
  const waiting = held.get(conversation);
  if (!waiting) return;
  const still: HeldDraft[] = [];
  for (const entry of waiting) {
    entry.listCallsLeft -= 1;
    if (entry.listCallsLeft <= 0) conversation.drafts.push(entry.draft);
    else still.push(entry);
  }
  if (still.length > 0) held.set(conversation, still);
  else held.delete(conversation);
}

const draftTools = new Set(["composeGmail", "composeOutlook"]);

/** A streamed tool call that composes mail stages its draft, subject taken from the activity's text. */
export function stageDraftForActivity(conversation: Conversation, payload: Record<string, unknown>): void {
  if (typeof payload.tool !== "string" || !draftTools.has(payload.tool)) return;
  const message = typeof payload.message === "string" ? payload.message : "";
  const marker = "Prepared email draft:";
  const subject = message.includes(marker) ? message.slice(message.indexOf(marker) + marker.length).trim() : message;
  stageDraft(conversation, {
    provider: payload.tool === "composeOutlook" ? "outlook" : "gmail",
    subject: subject || "Draft email",
  });
}
