// The knowledge store: paths, areas and access, documents with revisions,
// file assets, and the change events that the knowledge socket carries.
//
// Tree paths are what clients see ("workspace/Welcome.md", "~/raw/x.md",
// "<folder code>/Plan.md"). Storage keys differ only for the private area:
// "~" is stored as "~<user id>", so one user's "~" never reaches another's.

import { createHash } from "node:crypto";
import { badRequest, forbidden, notFound } from "./http/reply.js";
import type { DevState, Folder, FolderRole, KnowledgeEventRecord, KnowledgeNode, User } from "./state.js";

export const ROOTS = ["workspace", "~", "skills"] as const;

/** Cleans a client path: trimmed, empty segments dropped; absolute and dot paths refused. */
export function normalizeKnowledgePath(raw: string): string {
  const trimmed = raw.trim();
  if (trimmed.startsWith("/")) throw badRequest("Absolute paths are not allowed.", "invalid_path");
  const segments = trimmed
    .split("/")
    .map((segment) => segment.trim())
    .filter((segment) => segment !== "");
  if (segments.some((segment) => segment === "." || segment === "..")) {
    throw badRequest("Dot path segments are not allowed.", "invalid_path");
  }
  // "~" alone names the caller's private area; "~someone" would reach into another's.
  if (segments[0] !== undefined && segments[0] !== "~" && segments[0].startsWith("~")) {
    throw badRequest(`Unknown knowledge area "${segments[0]}".`, "invalid_path");
  }
  return segments.join("/");
}

export function storageKey(userId: string, treePath: string): string {
  if (treePath === "~") return `~${userId}`;
  if (treePath.startsWith("~/")) return `~${userId}/${treePath.slice(2)}`;
  return treePath;
}

export function treePathOf(key: string): string {
  if (!key.startsWith("~")) return key;
  const slash = key.indexOf("/");
  return slash < 0 ? "~" : `~${key.slice(slash)}`;
}

export function parentOf(path: string): string | null {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? null : path.slice(0, slash);
}

export function baseName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

export type Area =
  | { kind: "root" }
  | { kind: "private"; ownerId: string }
  | { kind: "workspace" }
  | { kind: "skills" }
  | { kind: "folder"; folder: Folder }
  | { kind: "unknown" };

export function areaOf(state: DevState, key: string): Area {
  const first = key.split("/", 1)[0] ?? "";
  if (first === "") return { kind: "root" };
  if (first.startsWith("~")) return { kind: "private", ownerId: first.slice(1) };
  if (first === "workspace") return { kind: "workspace" };
  if (first === "skills") return { kind: "skills" };
  const folder = [...state.folders.values()].find((candidate) => candidate.code === first && !candidate.trashedAt);
  return folder ? { kind: "folder", folder } : { kind: "unknown" };
}

export function folderRoleOf(folder: Folder, userId: string): FolderRole | null {
  return folder.members.find((member) => member.userId === userId)?.role ?? null;
}

/** 404 for what the user may not see, 403 for what they may see but not change. */
export function checkAccess(state: DevState, user: User, key: string, mode: "read" | "write"): void {
  const area = areaOf(state, key);
  switch (area.kind) {
    case "root":
      if (mode === "write") throw forbidden("The knowledge root is read-only.");
      return;
    case "private":
      if (area.ownerId !== user.id) throw notFound("Path not found.");
      return;
    case "workspace":
      return;
    case "skills":
      if (mode === "write" && user.role === "member") throw forbidden("Only administrators can change skills.");
      return;
    case "folder": {
      const role = folderRoleOf(area.folder, user.id);
      if (!role) throw notFound("Path not found.");
      if (mode === "write" && role === "reader") throw forbidden("You have read access to this folder only.");
      return;
    }
    case "unknown":
      throw notFound("Path not found.");
  }
}

export function audienceOf(state: DevState, key: string): string[] | null {
  const area = areaOf(state, key);
  if (area.kind === "private") return [area.ownerId];
  if (area.kind === "folder") return area.folder.members.map((member) => member.userId);
  return null;
}

export function contentTypeOf(path: string): string {
  return /\.html?$/i.test(path) ? "text/html" : "text/markdown";
}

export function titleOf(path: string): string {
  return baseName(path).replace(/\.(md|markdown|txt)$/i, "");
}

export function revisionOf(node: Extract<KnowledgeNode, { kind: "document" }>): string {
  const digest = createHash("sha256").update(node.content).digest("hex").slice(0, 8);
  return `${node.revisionNumber}-${digest}`;
}

export function sha256Hex(text: string): string {
  return createHash("sha256").update(text).digest("hex");
}

/** Makes the directory nodes above a key, so listings find them. */
export function ensureDirectories(state: DevState, key: string): void {
  let parent = parentOf(key);
  while (parent !== null) {
    if (!state.knowledge.has(parent)) {
      state.knowledge.set(parent, { kind: "directory", key: parent, updatedAt: state.clock.iso() });
    }
    parent = parentOf(parent);
  }
}

export function putDocument(
  state: DevState,
  key: string,
  content: string,
  metadata: Record<string, unknown> = {},
): Extract<KnowledgeNode, { kind: "document" }> {
  const now = state.clock.iso();
  const existing = state.knowledge.get(key);
  if (existing?.kind === "document") {
    existing.content = content;
    existing.revisionNumber += 1;
    existing.updatedAt = now;
    return existing;
  }
  ensureDirectories(state, key);
  const node: Extract<KnowledgeNode, { kind: "document" }> = {
    kind: "document",
    key,
    id: state.ids.next("doc"),
    title: titleOf(key),
    content,
    revisionNumber: 1,
    createdAt: now,
    updatedAt: now,
    metadata: { live_sync: false, content_type: contentTypeOf(key), ...metadata },
  };
  state.knowledge.set(key, node);
  return node;
}

export function putFileAsset(
  state: DevState,
  key: string,
  bytes: Buffer,
  contentType: string,
): Extract<KnowledgeNode, { kind: "file_asset" }> {
  ensureDirectories(state, key);
  const node: Extract<KnowledgeNode, { kind: "file_asset" }> = {
    kind: "file_asset",
    key,
    id: state.ids.next("asset"),
    contentType,
    bytes,
    updatedAt: state.clock.iso(),
  };
  state.knowledge.set(key, node);
  return node;
}

/** A free key beside `key`: "a.md", then "a (2).md", "a (3).md", ... */
export function freeKey(state: DevState, key: string): string {
  if (!state.knowledge.has(key)) return key;
  const dot = baseName(key).lastIndexOf(".");
  const stem = dot > 0 ? key.slice(0, key.length - baseName(key).length + dot) : key;
  const extension = dot > 0 ? baseName(key).slice(dot) : "";
  for (let n = 2; ; n += 1) {
    const candidate = `${stem} (${n})${extension}`;
    if (!state.knowledge.has(candidate)) return candidate;
  }
}

export function recordChange(
  state: DevState,
  key: string,
  change: { eventType?: string; action: string; payload?: Record<string, unknown> },
): KnowledgeEventRecord {
  const path = treePathOf(key);
  return state.knowledgeLog.append({
    event_type: change.eventType ?? "knowledge.file_changed",
    action: change.action,
    path,
    parent_path: parentOf(path),
    payload: change.payload ?? {},
    created_at: state.clock.iso(),
    audience: audienceOf(state, key),
  });
}

/**
 * A change made outside any client, for tests: optionally writes the document
 * (as the assistant would), then publishes the event. A "~" path names the
 * demo user's private area unless `user_id` says whose.
 */
export function publishKnowledgeChange(state: DevState, body: Record<string, unknown>): KnowledgeEventRecord {
  const userId = typeof body.user_id === "string" ? body.user_id : "user_demo";
  const key = storageKey(userId, normalizeKnowledgePath(String(body.path)));
  const payload: Record<string, unknown> =
    typeof body.payload === "object" && body.payload !== null ? { ...(body.payload as Record<string, unknown>) } : {};
  payload.source ??= "agent";
  let action = typeof body.action === "string" ? body.action : "changed";
  if (typeof body.content === "string") {
    const created = !state.knowledge.has(key);
    const node = putDocument(state, key, body.content);
    payload.revision = revisionOf(node);
    if (typeof body.action !== "string") action = created ? "created" : "updated";
  }
  return recordChange(state, key, {
    ...(typeof body.event_type === "string" ? { eventType: body.event_type } : {}),
    action,
    payload,
  });
}
