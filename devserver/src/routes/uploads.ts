// Chat attachment uploads and deep-research agent runs.

import type { App } from "../app.js";
import { readAttachmentRef } from "../attachments.js";
import { requireUser } from "./guards.js";
import { parseMultipart } from "../http/body.js";
import type { RequestContext } from "../http/context.js";
import { empty, invalid, json, notFound } from "../http/reply.js";
import { bodyObject, optionalText, requiredText } from "../http/validate.js";
import { freeKey, putFileAsset, treePathOf } from "../knowledge.js";
import { agentRun } from "../records.js";
import type { AgentRun, DevState, Upload } from "../state.js";
import type { ApiRouter } from "./apiRouter.js";

/** A part's file name as a safe single path segment. */
export function safeFileName(name: string | null): string {
  const cleaned = (name ?? "")
    .replace(/[\\/]/g, "_")
    .replace(/[\r\n]/g, "_")
    .trim();
  return cleaned === "" || cleaned === "." || cleaned === ".." ? "upload" : cleaned;
}

function upload(ctx: RequestContext<App>) {
  const user = requireUser(ctx);
  const state = ctx.app.state;
  const files = parseMultipart(ctx.body, ctx.header("content-type")).filter((part) => part.name === "file");
  const part = files[0];
  if (!part || part.filename === null) throw invalid('Send one file in the form field "file".');
  if (files.length > 1) throw invalid("Send one file per upload.");
  const filename = safeFileName(part.filename);
  const contentType = part.contentType?.trim() || "application/octet-stream";
  const node = putFileAsset(
    state,
    freeKey(state, `~${user.id}/uploads/chat/${filename}`),
    Buffer.from(part.data),
    contentType,
  );
  const record: Upload = {
    userId: user.id,
    ref: {
      kind: "file_asset",
      file_id: state.ids.next("file"),
      pointer_id: node.id,
      path: treePathOf(node.key),
      filename,
      content_type: contentType,
      size_bytes: part.data.length,
      status: "ready",
    },
  };
  state.uploads.set(record.ref.file_id, record);
  return json(record.ref, 201);
}

function deleteUpload(ctx: RequestContext<App>) {
  const user = requireUser(ctx);
  const state = ctx.app.state;
  const ref = readAttachmentRef(ctx.json());
  if (typeof ref === "string") throw invalid(ref);
  // A workspace document attached to a message is only referenced, never deleted.
  if (ref.kind === "korvane_document") return empty();
  const record = state.uploads.get(ref.file_id);
  if (!record || record.userId !== user.id) throw notFound("Upload not found.");
  state.uploads.delete(ref.file_id);
  for (const [key, node] of state.knowledge) {
    if (node.kind === "file_asset" && node.id === record.ref.pointer_id) state.knowledge.delete(key);
  }
  return empty();
}

const RUN_STEPS: { status: AgentRun["status"]; eventType: string; message: string; metadata?: unknown }[] = [
  { status: "running", eventType: "planning", message: "Planning the research." },
  {
    status: "running",
    eventType: "source_read",
    message: "Read Welcome.md",
    metadata: { path: "workspace/Welcome.md" },
  },
  { status: "succeeded", eventType: "completed", message: "Research finished." },
];

/** A run moves one step each time it is read, so polling clients see it progress. */
function advance(state: DevState, run: AgentRun): void {
  if (run.status === "succeeded" || run.status === "failed") return;
  const step = RUN_STEPS[run.polls];
  run.polls += 1;
  if (!step) return;
  run.status = step.status;
  run.events.push({
    id: state.ids.next("runevt"),
    run_id: run.id,
    event_type: step.eventType,
    message: step.message,
    event_metadata: step.metadata ?? null,
    created_at: state.clock.iso(),
  });
  if (run.status === "succeeded") {
    run.outputSummary = `Research on "${run.task}" found two relevant workspace documents: Welcome and Roadmap.`;
    run.generatedDocuments = [
      {
        id: state.ids.next("gendoc"),
        type: "report",
        title: `Research: ${run.task.slice(0, 60)}`,
        scopeType: "agent_run",
        scopeId: run.id,
        estimatedPages: 2,
        hasCurrentPdf: false,
        warning: null,
        previewHtml: `<h1>Research</h1><p>${run.task.replace(/[<>&]/g, "")}</p>`,
        currentPdf: null,
      },
    ];
  }
}

export function addUploadRoutes(router: ApiRouter): void {
  router.add("POST", "/v1/chat/uploads", upload);
  router.add("DELETE", "/v1/chat/uploads", deleteUpload);

  router.add("POST", "/v1/agent-runs", (ctx) => {
    const user = requireUser(ctx);
    const state = ctx.app.state;
    const body = bodyObject(ctx);
    if (body.mode !== "deep_research") throw invalid('mode must be "deep_research".');
    const task = requiredText(body, "task").trim();
    const run: AgentRun = {
      id: state.ids.next("run"),
      userId: user.id,
      task,
      scopedKorvanePath: optionalText(body, "scoped_korvane_path"),
      status: "queued",
      polls: 0,
      outputSummary: null,
      errorDetails: null,
      generatedDocuments: null,
      events: [],
    };
    run.events.push({
      id: state.ids.next("runevt"),
      run_id: run.id,
      event_type: "queued",
      message: "Research queued.",
      event_metadata: null,
      created_at: state.clock.iso(),
    });
    state.agentRuns.set(run.id, run);
    return json(agentRun(run), 201);
  });
  router.add("GET", "/v1/agent-runs/:runId", (ctx) => {
    const user = requireUser(ctx);
    const run = ctx.app.state.agentRuns.get(ctx.params.runId!);
    if (!run || run.userId !== user.id) throw notFound("Agent run not found.");
    advance(ctx.app.state, run);
    return json(agentRun(run));
  });
}
