// Native commands performed as direct HTTP calls when the page runs without the desktop shell.
import { knowledgeRoot } from "./constants";
import { requestJson, postMultipart } from "./http";
import { KorvaneHttpError } from "./httpError";
import { encodeIdSegment, encodePathSegments } from "./paths";
import { apiBaseUrl } from "./runtime";

export type CommandArgs = Record<string, unknown>;

type Route = (args: CommandArgs) => Promise<unknown>;

const mcpDesktopOnlyMessage = "MCP OAuth is only available in the desktop app.";
const secureStorageMessage = "Secure token storage is available in the desktop app.";

// Not an async function: the MCP desktop connect must throw at the call, before any promise exists.
export function invokeWebFallback<T = unknown>(name: string, args: CommandArgs = {}): Promise<T> {
  if (name === "korvane_mcp_desktop_connect") throw new Error(mcpDesktopOnlyMessage);
  const route = Object.hasOwn(routes, name) ? routes[name] : undefined;
  if (!route) return Promise.reject(new Error(`Unsupported command for web runtime: ${name}`));
  try {
    return route(args) as Promise<T>;
  } catch (error) {
    // A refused path parameter fails the call like any other failure.
    return Promise.reject(error);
  }
}

export type HealthStatus = { ok: boolean; status: string; baseUrl: string; root: string };

export async function webHealth(): Promise<HealthStatus> {
  const body = await requestJson("/health");
  const reported = isRecord(body) ? body.status : undefined;
  const status = typeof reported === "string" ? reported : "unknown";
  return { ok: status === "ok" || status === "healthy", status, baseUrl: apiBaseUrl(), root: knowledgeRoot };
}

export type AuthConfig = {
  registrationEnabled: boolean;
  allowedRegistrationDomains: string[];
  knowledgeEventsEnabled: boolean;
};

export async function webAuthConfig(): Promise<AuthConfig> {
  return normalizeAuthConfig(await requestJson("/auth/config"));
}

// Accepts the native camel-case record and the server's snake-case body alike.
// Nothing to read (an empty body) fails, as reading a field of nothing does.
export function normalizeAuthConfig(record: unknown): AuthConfig {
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
  if (typeof name !== "string" || !name || !Array.isArray(bytes)) return null;
  const type = typeof contentType === "string" && contentType ? contentType : "application/octet-stream";
  return { blob: new Blob([new Uint8Array(bytes as number[])], { type }), name };
}

// Request helpers of the table below.

function get(path: string, args: CommandArgs): Promise<unknown> {
  return requestJson(path, { bearerToken: text(args.accessToken) });
}

function send(method: string, path: string, args: CommandArgs, body?: unknown): Promise<unknown> {
  return requestJson(path, {
    method,
    bearerToken: text(args.accessToken),
    body: body === undefined ? undefined : JSON.stringify(body),
  });
}

function publicPost(path: string, body: unknown): Promise<unknown> {
  return requestJson(path, { method: "POST", body: JSON.stringify(body) });
}

function id(args: CommandArgs, key: string): string {
  return encodeIdSegment(args[key], key);
}

function documentPath(path: unknown): string {
  const encoded = encodePathSegments(typeof path === "string" ? path : "");
  // An empty path would address the document collection rather than a document.
  if (!encoded) throw new Error("Korvane request is missing path.");
  return encoded;
}

function payloadOf(args: CommandArgs): unknown {
  return args.payload === undefined ? {} : args.payload;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// JSON.stringify leaves out keys whose value is undefined, which is the "absent argument" rule of the bodies.
const routes: Record<string, Route> = {
  korvane_auth_config: () => webAuthConfig(),
  korvane_health: () => webHealth(),
  korvane_auth_login: (a) => publicPost("/auth/login", { email: a.email, password: a.password }),
  korvane_auth_register: (a) =>
    publicPost("/auth/register", { email: a.email, invite_key: a.inviteKey, password: a.password, full_name: a.fullName }),
  korvane_auth_refresh: (a) => publicPost("/auth/refresh", { refresh_token: a.refreshToken }),
  korvane_auth_logout: (a) => publicPost("/auth/logout", { refresh_token: a.refreshToken }),
  korvane_auth_update_current_user: (a) => send("PATCH", "/auth/me", a, { full_name: a.fullName }),
  korvane_auth_change_password: (a) =>
    send("POST", "/auth/me/password", a, { current_password: a.currentPassword, new_password: a.newPassword }),

  korvane_admin_user_list: (a) => get("/admin/users", a),
  korvane_admin_user_update_role: (a) => send("PATCH", `/admin/users/${id(a, "userId")}/role`, a, { role: a.role }),
  korvane_admin_user_deactivate: (a) => send("POST", `/admin/users/${id(a, "userId")}/deactivate`, a),
  korvane_admin_user_delete: (a) => send("DELETE", `/admin/users/${id(a, "userId")}`, a),
  korvane_admin_user_send_password_reset: (a) => send("POST", `/admin/users/${id(a, "userId")}/password-reset`, a),
  korvane_admin_invite_list: (a) => get("/admin/invites", a),
  korvane_admin_invite_create: (a) => send("POST", "/admin/invites", a, { email: a.email }),
  korvane_admin_invite_revoke: (a) => send("POST", `/admin/invites/${id(a, "inviteId")}/revoke`, a),
  korvane_admin_email_setup_get: (a) => get("/admin/email-setup", a),
  korvane_admin_email_setup_save: (a) =>
    send("PUT", "/admin/email-setup", a, {
      provider: a.provider,
      sender_name: a.senderName,
      from_address: a.fromAddress,
      api_key: a.apiKey,
    }),
  korvane_admin_email_setup_verify: (a) => send("POST", "/admin/email-setup/verify", a),

  korvane_integration_settings_status: (a) => get("/integrations/status", a),
  korvane_google_integration_status: (a) => get("/integrations/google", a),
  korvane_google_integration_disconnect: (a) => send("DELETE", "/integrations/google", a),
  korvane_microsoft_integration_status: (a) => get("/integrations/microsoft", a),
  korvane_microsoft_integration_disconnect: (a) => send("DELETE", "/integrations/microsoft", a),
  korvane_notion_connection_status: (a) => get("/integrations/notion/status", a),
  korvane_notion_personal_connection_status: (a) => get("/integrations/notion/personal/status", a),
  korvane_notion_configure_token: (a) =>
    send("POST", "/integrations/notion/internal-token", a, { label: a.label, notion_token: a.notionToken }),
  korvane_notion_configure_personal_token: (a) =>
    send("POST", "/integrations/notion/personal-token", a, { label: a.label, notion_token: a.notionToken }),
  korvane_notion_disconnect: (a) => send("DELETE", "/integrations/notion", a),
  korvane_notion_personal_disconnect: (a) => send("DELETE", "/integrations/notion/personal", a),
  korvane_slack_connection_status: (a) => get("/integrations/slack/status", a),
  korvane_slack_configure_bot_token: (a) =>
    send("POST", "/integrations/slack/bot-token", a, { label: a.label, bot_token: a.botToken }),

  korvane_mcp_connection_list: (a) => get("/integrations/mcp", a),
  korvane_mcp_connection_create: (a) => send("POST", "/integrations/mcp", a, payloadOf(a)),
  korvane_mcp_connection_update: (a) => send("PATCH", `/integrations/mcp/${id(a, "connectionId")}`, a, payloadOf(a)),
  korvane_mcp_connection_delete: (a) => send("DELETE", `/integrations/mcp/${id(a, "connectionId")}`, a),
  korvane_managed_mcp_app_list: (a) => get("/integrations/mcp/apps", a),
  korvane_managed_github_mcp_token: (a) => send("POST", "/integrations/mcp/apps/github/token", a, { token: a.token }),
  korvane_managed_mcp_app_connect: (a) => send("POST", `/integrations/mcp/apps/${id(a, "appKey")}`, a),
  korvane_managed_mcp_app_disconnect: (a) => send("DELETE", `/integrations/mcp/apps/${id(a, "appKey")}`, a),

  korvane_chat_project_list: (a) => get("/chat-projects", a),
  korvane_chat_project_create: (a) => send("POST", "/chat-projects", a, { name: a.name }),
  korvane_chat_project_update: (a) => send("PATCH", `/chat-projects/${id(a, "projectId")}`, a, { name: a.name }),
  korvane_chat_project_delete: (a) => send("DELETE", `/chat-projects/${id(a, "projectId")}`, a),
  korvane_chat_conversation_list: (a) => get("/chat-conversations", a),
  korvane_chat_conversation_create: (a) =>
    send("POST", "/chat-conversations", a, {
      message: a.message,
      attachments: a.attachments,
      project_id: a.projectId,
      title: a.title,
      scoped_korvane_path: a.scopedKorvanePath,
    }),
  korvane_chat_conversation_update: (a) => {
    // Only the keys the caller named: a move sends project_id (null unfiles), a rename sends title.
    const body: Record<string, unknown> = {};
    if (Object.hasOwn(a, "projectId")) body.project_id = a.projectId ?? null;
    if (Object.hasOwn(a, "title")) body.title = a.title ?? null;
    return send("PATCH", `/chat-conversations/${id(a, "conversationId")}`, a, body);
  },
  korvane_chat_conversation_delete: (a) => send("DELETE", `/chat-conversations/${id(a, "conversationId")}`, a),
  korvane_chat_conversation_get: (a) => get(`/chat-conversations/${id(a, "conversationId")}`, a),
  korvane_chat_message_append: (a) =>
    send("POST", `/chat-conversations/${id(a, "conversationId")}/messages`, a, {
      message: a.message,
      attachments: a.attachments,
    }),
  korvane_chat_partial_recovery_status: (a) =>
    get(`/chat-conversations/${id(a, "conversationId")}/turns/${id(a, "turnId")}/recover-partial-status`, a),
  korvane_chat_partial_recover: (a) =>
    send("POST", `/chat-conversations/${id(a, "conversationId")}/turns/${id(a, "turnId")}/recover-partial`, a, payloadOf(a)),
  korvane_chat_attachment_upload: (a) => webChatAttachmentUpload(a),
  korvane_chat_attachment_delete: (a) => send("DELETE", "/chat/uploads", a, a.attachment),
  korvane_agent_run_create: (a) =>
    send("POST", "/agent-runs", a, { mode: "deep_research", task: a.task, scoped_korvane_path: a.scopedKorvanePath }),
  korvane_agent_run_get: (a) => get(`/agent-runs/${id(a, "runId")}`, a),

  korvane_read_document_by_path: (a) => webReadDocumentByPath(a.accessToken, a.path),
  korvane_knowledge_document_update_content: (a) =>
    send("PUT", `/knowledge/documents/${documentPath(a.path)}/update`, a, {
      content: a.content,
      revision: a.revision,
      metadata: a.metadata,
      origin: a.origin,
    }),
  korvane_knowledge_document_toggle_live_sync: (a) =>
    send("PUT", `/knowledge/documents/${documentPath(a.path)}/live-sync`, a, { enabled: a.enabled }),
  korvane_knowledge_document_brain_handoff: (a) =>
    send("POST", "/knowledge/documents/brain-handoff", a, { path: a.path, sync_root_html: a.syncRootHtml }),
  korvane_knowledge_tree: (a) => {
    // The whole path is one query component, so its "/" go as %2F.
    const path = encodeURIComponent(String(a.path ?? "~/raw"));
    const depth = encodeURIComponent(String(a.depth ?? 1));
    return get(`/knowledge/tree?path=${path}&depth=${depth}`, a);
  },
  korvane_knowledge_folders: (a) => get("/knowledge/folders", a),
  korvane_knowledge_folder_create: (a) =>
    send("POST", "/knowledge/folders", a, { name: a.name, members: a.members === undefined ? [] : a.members }),
  korvane_knowledge_folder_update: (a) => send("PATCH", `/knowledge/folders/${id(a, "folderId")}`, a, { name: a.name }),
  korvane_knowledge_folder_delete: (a) => send("DELETE", `/knowledge/folders/${id(a, "folderId")}`, a),
  korvane_knowledge_folder_member_update: (a) =>
    send("PUT", `/knowledge/folders/${id(a, "folderId")}/members/${id(a, "userId")}`, a, { role: a.role }),
  korvane_knowledge_folder_member_add_by_email: (a) =>
    send("PUT", `/knowledge/folders/${id(a, "folderId")}/members/by-email`, a, { email: a.email, role: a.role }),
  korvane_knowledge_folder_member_delete: (a) =>
    send("DELETE", `/knowledge/folders/${id(a, "folderId")}/members/${id(a, "userId")}`, a),

  korvane_create_file_drop: (a) => webCreateFileDrop(a),
  korvane_file_drop_status: (a) => get(`/file-drops/${id(a, "batchId")}`, a),

  korvane_pinned_apps_list: async (a) => ((await get("/pinned-applications", a)) as { applications: unknown }).applications,
  korvane_pinned_apps_upsert: (a) =>
    send("PUT", "/pinned-applications/by-target", a, {
      document_id: a.documentId ?? null,
      path: a.path,
      title: a.title,
      icon: a.icon,
      position: a.position ?? null,
    }),
  korvane_pinned_apps_delete: async (a) => {
    try {
      return await send("DELETE", `/pinned-applications/${id(a, "id")}`, a);
    } catch (error) {
      // Already gone is what the caller wanted.
      if (error instanceof KorvaneHttpError && error.httpStatus === 404) return undefined;
      throw error;
    }
  },

  korvane_auth_store_refresh_token: () => Promise.reject(new Error(secureStorageMessage)),
  korvane_auth_read_refresh_token: () => Promise.reject(new Error(secureStorageMessage)),
  korvane_auth_clear_refresh_token: () => Promise.reject(new Error(secureStorageMessage)),
};
