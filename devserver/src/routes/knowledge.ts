// The knowledge tree, documents (revisions, live sync, hand-off) and file assets.

import type { App } from "../app.js";
import { requireUser } from "./guards.js";
import { createConversation, newMessage } from "../chatTurns.js";
import type { RequestContext } from "../http/context.js";
import { bytes, conflict, invalid, json, notFound } from "../http/reply.js";
import { bodyObject, optionalText, requiredBoolean, requiredText } from "../http/validate.js";
import {
  ROOTS,
  checkAccess,
  folderRoleOf,
  normalizeKnowledgePath,
  recordChange,
  revisionOf,
  sha256Hex,
  storageKey,
} from "../knowledge.js";
import { document, treeEntry } from "../records.js";
import type { DevState, KnowledgeNode, User } from "../state.js";
import type { ApiRouter } from "./apiRouter.js";

type DocumentNode = Extract<KnowledgeNode, { kind: "document" }>;

const MAX_DEPTH = 10;

function resolve(ctx: RequestContext<App>, user: User, rawPath: string, mode: "read" | "write"): string {
  const key = storageKey(user.id, normalizeKnowledgePath(rawPath));
  checkAccess(ctx.app.state, user, key, mode);
  return key;
}

function documentAt(ctx: RequestContext<App>, user: User, mode: "read" | "write"): DocumentNode {
  const key = resolve(ctx, user, ctx.params.path!, mode);
  const node = ctx.app.state.knowledge.get(key);
  if (!node || node.kind !== "document") throw notFound("Document not found.");
  return node;
}

/** The root lists the three areas and the folders the user belongs to. */
function rootEntries(state: DevState, user: User) {
  const now = state.clock.iso();
  const roots = ROOTS.map((root) => ({
    name: root,
    path: root,
    type: "directory",
    size_bytes: null,
    updated_at: now,
    content_type: null,
  }));
  const folders = [...state.folders.values()]
    .filter((folder) => !folder.trashedAt && folderRoleOf(folder, user.id))
    .map((folder) => ({
      name: folder.name,
      path: folder.code,
      type: "folder",
      size_bytes: null,
      updated_at: folder.createdAt,
      content_type: null,
    }));
  return [...roots, ...folders];
}

function listTree(ctx: RequestContext<App>) {
  const user = requireUser(ctx);
  const state = ctx.app.state;
  const rawDepth = ctx.query.get("depth") ?? "1";
  if (!/^\d+$/.test(rawDepth)) throw invalid("depth must be a whole number.");
  const depth = Math.min(Math.max(Number(rawDepth), 1), MAX_DEPTH);
  const treePath = normalizeKnowledgePath(ctx.query.get("path") ?? "~/raw");
  if (treePath === "") return json({ root: "", entries: rootEntries(state, user) });
  const key = storageKey(user.id, treePath);
  checkAccess(state, user, key, "read");
  const node = state.knowledge.get(key);
  const isRoot = treePath === "~" || ROOTS.includes(treePath as (typeof ROOTS)[number]);
  if (!node && !isRoot) throw notFound("Path not found.");
  if (node && node.kind !== "directory") throw invalid("Path is not a folder.", "not_a_directory");
  const prefix = `${key}/`;
  // Each key's depth is taken once: a big folder sorts thousands of entries.
  const entries = [...state.knowledge.values()]
    .filter((candidate) => candidate.key.startsWith(prefix))
    .map((node) => ({ node, depth: node.key.slice(prefix.length).split("/").length }))
    .filter((candidate) => candidate.depth <= depth)
    .sort((a, b) => {
      const folders = Number(b.node.kind === "directory") - Number(a.node.kind === "directory");
      return a.depth - b.depth || folders || a.node.key.localeCompare(b.node.key);
    })
    .map((candidate) => treeEntry(candidate.node));
  return json({ root: treePath, entries });
}

function updateContent(ctx: RequestContext<App>) {
  const user = requireUser(ctx);
  const state = ctx.app.state;
  const node = documentAt(ctx, user, "write");
  const body = bodyObject(ctx);
  const content = requiredText(body, "content", { allowBlank: true });
  const revision = requiredText(body, "revision", { allowBlank: true });
  const origin = optionalText(body, "origin");
  if (
    body.metadata !== undefined &&
    body.metadata !== null &&
    (typeof body.metadata !== "object" || Array.isArray(body.metadata))
  ) {
    throw invalid("metadata must be an object.");
  }
  if (revision !== revisionOf(node)) {
    throw conflict("This document was changed since you opened it. Reload it and try again.", "stale_revision");
  }
  if (content !== node.content) {
    node.content = content;
    node.revisionNumber += 1;
  }
  if (body.metadata) node.metadata = { ...node.metadata, ...(body.metadata as Record<string, unknown>) };
  node.updatedAt = state.clock.iso();
  const newRevision = revisionOf(node);
  recordChange(state, node.key, { action: "updated", payload: { origin, source: "user", revision: newRevision } });
  return json({
    id: node.id,
    path: document(node).path,
    revision: newRevision,
    content_sha256: sha256Hex(node.content),
    source: "user",
    metadata: node.metadata,
  });
}

function toggleLiveSync(ctx: RequestContext<App>) {
  const user = requireUser(ctx);
  const node = documentAt(ctx, user, "write");
  node.metadata = { ...node.metadata, live_sync: requiredBoolean(bodyObject(ctx), "enabled") };
  node.updatedAt = ctx.app.state.clock.iso();
  return json({
    id: node.id,
    path: document(node).path,
    revision: revisionOf(node),
    live_sync: node.metadata.live_sync,
  });
}

/** Hands a document to the assistant: a new conversation that starts from it. */
function brainHandoff(ctx: RequestContext<App>) {
  const user = requireUser(ctx);
  const state = ctx.app.state;
  const body = bodyObject(ctx);
  const path = requiredText(body, "path");
  const syncRootHtml = optionalText(body, "sync_root_html");
  const key = resolve(ctx, user, path, "read");
  const node = state.knowledge.get(key);
  if (!node || node.kind !== "document") throw notFound("Document not found.");
  const conversation = createConversation(state, user, {
    projectId: null,
    title: `About ${node.title}`,
    scopedKorvanePath: path.trim(),
  });
  conversation.messages.push(
    newMessage(state, conversation, {
      role: "system",
      content: `This conversation starts from ${path.trim()}${syncRootHtml ? " (with its live HTML)" : ""}.`,
    }),
  );
  return json({ conversation_id: conversation.id }, 201);
}

function fileAssetContent(ctx: RequestContext<App>) {
  const user = requireUser(ctx);
  const node = ctx.app.state.knowledge.get(resolve(ctx, user, ctx.params.path!, "read"));
  if (!node || node.kind === "directory") throw notFound("File not found.");
  if (node.kind === "document")
    return bytes(Buffer.from(node.content, "utf8"), `${node.metadata.content_type ?? "text/markdown"}; charset=utf-8`);
  return bytes(node.bytes, node.contentType);
}

export function addKnowledgeRoutes(router: ApiRouter): void {
  router.add("GET", "/v1/knowledge/tree", listTree);
  router.add("POST", "/v1/knowledge/documents/brain-handoff", brainHandoff);
  router.add("PUT", "/v1/knowledge/documents/*path/update", updateContent);
  router.add("PUT", "/v1/knowledge/documents/*path/live-sync", toggleLiveSync);
  router.add("GET", "/v1/knowledge/documents/*path", (ctx) =>
    json(document(documentAt(ctx, requireUser(ctx), "read"))),
  );
  router.add("GET", "/v1/knowledge/file-assets/*path/content", fileAssetContent);
}
