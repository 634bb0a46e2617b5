// The HTTP calls that perform a command in the browser, where there is no desktop shell; the command
// table names which one each command uses.
import { knowledgeRoot } from "./constants";
import { postMultipart, requestJson } from "./http";
import { encodeIdSegment, encodePathSegments } from "./paths";
import type { AuthConfigResponse, HealthStatus } from "./records";
import { apiBaseUrl } from "./runtime";

export type CommandArgs = Record<string, unknown>;

export async function webHealth(): Promise<HealthStatus> {
  const body = await requestJson("/health");
  const reported = isRecord(body) ? body.status : undefined;
  const status = typeof reported === "string" ? reported : "unknown";
  return { ok: status === "ok" || status === "healthy", status, baseUrl: apiBaseUrl(), root: knowledgeRoot };
}

export async function webAuthConfig(): Promise<AuthConfigResponse> {
  return normalizeAuthConfig(await requestJson("/auth/config"));
}

// Accepts the native camel-case record and the server's snake-case body alike.
// Nothing to read (an empty body) fails, as reading a field of nothing does.
export function normalizeAuthConfig(record: unknown): AuthConfigResponse {
  const r = record as Record<string, unknown>;
  return {
    registrationEnabled: (r.registrationEnabled ?? r.registration_enabled ?? false) as boolean,
    allowedRegistrationDomains: (r.allowedRegistrationDomains ?? r.allowed_registration_domains ?? []) as string[],
    knowledgeEventsEnabled: (r.knowledgeEventsEnabled ?? r.knowledge_events_enabled ?? false) as boolean,
  };
}

export function webReadDocumentByPath(accessToken: unknown, path: unknown): Promise<unknown> {
  return requestJson(`/knowledge/documents/${documentPath(path)}`, { bearerToken: text(accessToken) });
}

export function webCreateFileDrop(args: CommandArgs): Promise<unknown> {
  const form = new FormData();
  const files = Array.isArray(args.files) ? args.files : [];
  for (const file of files) {
    const part = filePart(file);
    if (part) form.append("files", part.blob, part.name);
  }
  form.append("scope", args.scope == null ? "private" : String(args.scope));
  const optional: [string, unknown][] = [
    ["destination_path", args.destinationPath],
    ["instructions", args.instructions],
    ["idempotency_key", args.idempotencyKey],
  ];
  for (const [field, value] of optional) {
    if (typeof value === "string" && value.trim()) form.append(field, value);
  }
  return postMultipart("/file-drops", form, text(args.accessToken));
}

export async function webChatAttachmentUpload(args: CommandArgs): Promise<unknown> {
  const part = filePart(args.file);
  if (!part) throw new Error("Chat attachment upload requires a file payload.");
  const form = new FormData();
  form.append("file", part.blob, part.name);
  const body = await postMultipart("/chat/uploads", form, text(args.accessToken));
  // The server has the bytes once it answers; the page shows only ready attachments.
  return { ...(isRecord(body) ? body : {}), status: "ready" };
}

function filePart(file: unknown): { blob: Blob; name: string } | null {
  if (!isRecord(file)) return null;
  const { name, bytes, contentType } = file;
  if (typeof name !== "string" || !name) return null;
  const contents =
    bytes instanceof Blob
      ? bytes
      : bytes instanceof Uint8Array
        ? (bytes as Uint8Array<ArrayBuffer>)
        : Array.isArray(bytes)
          ? new Uint8Array(bytes as number[])
          : null;
  if (!contents) return null;
  const type = typeof contentType === "string" && contentType ? contentType : "application/octet-stream";
  return { blob: new Blob([contents], { type }), name };
}

export function get(path: string, args: CommandArgs): Promise<unknown> {
  return requestJson(path, { bearerToken: text(args.accessToken) });
}

export function send(method: string, path: string, args: CommandArgs, body?: unknown): Promise<unknown> {
  return requestJson(path, {
    method,
    bearerToken: text(args.accessToken),
    body: body === undefined ? undefined : JSON.stringify(body),
  });
}

export function publicPost(path: string, body: unknown): Promise<unknown> {
  return requestJson(path, { method: "POST", body: JSON.stringify(body) });
}

export function id(args: CommandArgs, key: string): string {
  return encodeIdSegment(args[key], key);
}

export function documentPath(path: unknown): string {
  const encoded = encodePathSegments(typeof path === "string" ? path : "");
  // An empty path would address the document collection rather than a document.
  if (!encoded) throw new Error("Korvane request is missing path.");
  return encoded;
}

export function payloadOf(args: CommandArgs): unknown {
  return args.payload === undefined ? {} : args.payload;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
