// The server's knowledge records as the page reads them, and accessors for the latest knowledge event.
import type { KnowledgeEvent } from "./knowledgeEvent";

export type KnowledgeDocument = {
  id?: string | null;
  path: string;
  title?: string | null;
  content: string;
  revision?: string | null;
  metadata?: Record<string, unknown> | null;
  createdAt?: string | null;
  updatedAt?: string | null;
};

export type KnowledgeTreeEntry = {
  name?: string | null;
  path: string;
  type: string;
  size_bytes?: number | null;
  updated_at?: string | null;
  content_type?: string | null;
};

export type KnowledgeTree = { root?: string | null; entries: KnowledgeTreeEntry[] };

export type FolderRole = "reader" | "writer" | "admin";

export type KnowledgeFolderMember = { userId?: string | null; email?: string | null; role: string };

export type KnowledgeFolder = {
  id: string;
  name: string;
  code: string;
  role?: string | null;
  members?: KnowledgeFolderMember[] | null;
};

export type PathHint = { type?: string | null; contentType?: string | null };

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
