// File drops: a multipart batch of files that the server files into the
// knowledge store. A batch moves one state each time its status is read:
// queued → processing → completed, partial_failed or failed.

import type { App } from "../app.js";
import { requireUser } from "./guards.js";
import { parseMultipart } from "../http/body.js";
import type { RequestContext } from "../http/context.js";
import { invalid, json, notFound } from "../http/reply.js";
import {
  checkAccess,
  freeKey,
  normalizeKnowledgePath,
  putDocument,
  putFileAsset,
  recordChange,
  storageKey,
  treePathOf,
} from "../knowledge.js";
import { fileDropBatch } from "../records.js";
import type { DevState, FileDrop, FileDropFile } from "../state.js";
import type { ApiRouter } from "./apiRouter.js";
import { safeFileName } from "./uploads.js";

const DEFAULT_DESTINATION: Record<string, string> = { private: "~/raw", workspace: "workspace/raw" };
const TEXT_FILE = /\.(md|markdown|txt)$/i;

function createDrop(ctx: RequestContext<App>) {
  const user = requireUser(ctx);
  const state = ctx.app.state;
  const parts = parseMultipart(ctx.body, ctx.header("content-type"));
  const field = (name: string) => {
    const part = parts.find((candidate) => candidate.name === name && candidate.filename === null);
    return part ? part.data.toString("utf8") : null;
  };
  const scope = (field("scope") ?? "private").trim() || "private";
  if (!(scope in DEFAULT_DESTINATION)) throw invalid('scope must be "private" or "workspace".', "invalid_scope");
  const destinationField = field("destination_path");
  const destination = normalizeKnowledgePath(destinationField?.trim() ? destinationField : DEFAULT_DESTINATION[scope]!);
  if (destination === "") throw invalid("destination_path must name a folder.", "invalid_path");
  if ((scope === "private") !== (destination === "~" || destination.startsWith("~/"))) {
    throw invalid(`destination_path is outside the ${scope} area.`, "invalid_path");
  }
  checkAccess(state, user, storageKey(user.id, destination), "write");

  const key = field("idempotency_key")?.trim() || null;
  if (key) {
    const existing = state.fileDrops.get(state.fileDropKeys.get(`${user.id}\n${key}`) ?? "");
    if (existing) return json(fileDropBatch(existing));
  }
  const files = parts.filter((part) => part.name === "files" && part.filename !== null);
  if (files.length === 0) throw invalid('Send at least one file in the form field "files".', "no_files");

  const now = state.clock.iso();
  const batch: FileDrop = {
    batchId: state.ids.next("batch"),
    userId: user.id,
    status: "queued",
    scope,
    destinationPath: destination,
    instructions: field("instructions"),
    idempotencyKey: key,
    files: files.map((part): FileDropFile => ({
      id: state.ids.next("dropfile"),
      filename: safeFileName(part.filename),
      contentType: part.contentType?.trim() || "application/octet-stream",
      bytes: Buffer.from(part.data),
      status: "queued",
      path: null,
      rawPath: null,
      error: null,
      errorCode: null,
    })),
    createdAt: now,
    updatedAt: now,
  };
  state.fileDrops.set(batch.batchId, batch);
  if (key) state.fileDropKeys.set(`${user.id}\n${key}`, batch.batchId);
  return json(fileDropBatch(batch), 201);
}

function fileInto(state: DevState, batch: FileDrop, file: FileDropFile): void {
  if (file.bytes.length === 0) {
    file.status = "failed";
    file.error = "The file is empty.";
    file.errorCode = "empty_file";
    return;
  }
  const key = freeKey(state, storageKey(batch.userId, `${batch.destinationPath}/${file.filename}`));
  if (TEXT_FILE.test(file.filename)) putDocument(state, key, file.bytes.toString("utf8"));
  else putFileAsset(state, key, file.bytes, file.contentType);
  file.status = "completed";
  file.path = treePathOf(key);
  file.rawPath = file.path;
  recordChange(state, key, { action: "created", payload: { source: "file_drop", batch_id: batch.batchId } });
}

function advance(state: DevState, batch: FileDrop): void {
  if (batch.status === "queued") {
    batch.status = "processing";
    for (const file of batch.files) file.status = "processing";
  } else if (batch.status === "processing") {
    for (const file of batch.files) fileInto(state, batch, file);
    const failed = batch.files.filter((file) => file.status === "failed").length;
    batch.status = failed === 0 ? "completed" : failed === batch.files.length ? "failed" : "partial_failed";
  } else {
    return;
  }
  batch.updatedAt = state.clock.iso();
}

export function addFileDropRoutes(router: ApiRouter): void {
  router.add("POST", "/v1/file-drops", createDrop);
  router.add("GET", "/v1/file-drops/:batchId", (ctx) => {
    const user = requireUser(ctx);
    const batch = ctx.app.state.fileDrops.get(ctx.params.batchId!);
    if (!batch || batch.userId !== user.id) throw notFound("File drop not found.");
    advance(ctx.app.state, batch);
    return json(fileDropBatch(batch));
  });
}
