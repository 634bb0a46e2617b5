// The server's knowledge records (the native record tables' types, in the form either side sends
// them), and accessors for the latest knowledge event.
import type * as records from "../client/records";
import type { AsServed } from "../client/records";
import type { KnowledgeEvent } from "../shared/knowledgeEvent";

export type { PathHint } from "../shared/documentTargets";

export type KnowledgeDocument = AsServed<records.Document>;

export type KnowledgeTreeEntry = AsServed<records.KnowledgeTreeEntry>;

export type KnowledgeTree = Omit<records.KnowledgeTree, "entries"> & { entries: KnowledgeTreeEntry[] };

export type KnowledgeFolderMember = AsServed<records.KnowledgeFolderMember>;

// A member as listed or as sent in a request: known by its id, its e-mail address or both.
export type KnowledgeFolderMemberRef = records.KnowledgeFolderMemberInput;

// `members` defaults to [] on the native side; the server may leave it out.
export type KnowledgeFolder = Omit<AsServed<records.KnowledgeFolder>, "members"> & {
  members?: KnowledgeFolderMember[];
};

export type FolderRole = "reader" | "writer" | "admin";

export function treeEntriesOf(tree: unknown): KnowledgeTreeEntry[] {
  const entries = (tree as KnowledgeTree | null | undefined)?.entries;
  return Array.isArray(entries) ? entries : [];
}

export function eventIdOf(event: KnowledgeEvent | null): number | null {
  const id = event?.event_id;
  return typeof id === "number" ? id : null;
}

export function eventPathOf(event: KnowledgeEvent | null): string | null {
  return typeof event?.path === "string" ? event.path : null;
}

function payloadOf(event: KnowledgeEvent | null): Record<string, unknown> {
  const payload = event?.payload;
  return typeof payload === "object" && payload !== null ? (payload as Record<string, unknown>) : {};
}

// Whether the payload names an origin at all, and which.
export function eventHasOrigin(event: KnowledgeEvent | null): boolean {
  return "origin" in payloadOf(event);
}

export function eventOriginOf(event: KnowledgeEvent | null): unknown {
  return payloadOf(event).origin;
}

export function eventSourceOf(event: KnowledgeEvent | null): string | null {
  const source = payloadOf(event).source;
  return typeof source === "string" ? source : null;
}

// The source handed to a document view: only for an event about the path it shows.
export function eventSourceFor(event: KnowledgeEvent | null, path: string | null): string | null {
  if (path === null || eventPathOf(event) !== path) return null;
  return eventSourceOf(event);
}
