// The page's command table: every native command the page may call, once. Per command its argument
// keys with their kinds (the kinds the native table reads them as), the record it answers with and
// the HTTP call that performs it in the browser (null: the command exists only in the desktop).
// invokeCommand, invokeWebFallback and the typed wrappers in wrappers/ all key on it.
import {
  documentPath,
  get,
  id,
  payloadOf,
  publicPost,
  send,
  webAuthConfig,
  webChatAttachmentUpload,
  webCreateFileDrop,
  webHealth,
  webReadDocumentByPath,
} from "./fallbackRequests";
import { KorvaneHttpError } from "./httpError";
import type {
  AdminInvite,
  AdminUser,
  AgentRun,
  AuthConfigResponse,
  AuthResponse,
  ChatAttachmentRef,
  ChatAttachmentUploadFile,
  ChatConversation,
  ChatConversationList,
  ChatPartialRecoveryRequest,
  ChatPartialRecoveryResponse,
  ChatProject,
  CurrentUser,
  Document,
  DroppedFilePayload,
  FileDropBatch,
  FileDropUploadFile,
  GoogleIntegrationStatus,
  HealthStatus,
  InputDevice,
  IntegrationSettingsStatus,
  JsonValue,
  KnowledgeDocumentBrainHandoffResult,
  KnowledgeDocumentToggleLiveSyncResult,
  KnowledgeDocumentUpdateResult,
  KnowledgeFolder,
  KnowledgeFolderMemberInput,
  KnowledgeFoldersResponse,
  KnowledgeTree,
  ManagedMcpApp,
  McpConnection,
  McpConnectionRequest,
  McpConnectionUpdateRequest,
  MicrosoftIntegrationStatus,
  ModelStatusView,
  NotionConnectionStatus,
  PinnedApplicationDto,
  PrintDocumentRequest,
  SaveTextFileRequest,
  SlackConnectionStatus,
  WorkspaceEmailSetup,
} from "./records";

// How the native side reads one argument. `optional` kinds accept a missing key or null.
export type ArgKind<T, Optional extends boolean = boolean> = {
  readonly name: string;
  readonly optional: Optional;
  // Carries the argument's type; never set.
  readonly type?: T;
};

function required<T>(name: string): ArgKind<T, false> {
  return { name, optional: false };
}

function optional<T>(name: string): ArgKind<T, true> {
  return { name, optional: true };
}

const text = required<string>("text");
const optionalText = optional<string>("optional text");
const boolean = required<boolean>("boolean");
const optionalBoolean = optional<boolean>("optional boolean");
const optionalCount = optional<number>("optional count");
const optionalInteger = optional<number>("optional integer");
const optionalJson = optional<JsonValue>("optional JSON");
const textList = required<string[]>("list of strings");
const modelId = required<string>("ModelId");
const list = <T>(name: string) => required<T[]>(name);
const optionalList = <T>(name: string) => optional<T[]>(name);
const record = <T>(name: string) => required<T>(name);

type ArgKeys = Record<string, ArgKind<unknown>>;

type TypeOfKind<K> = K extends ArgKind<infer T> ? T : never;

// The argument object of a spec: required kinds as required keys, optional ones as keys that may be
// left out or null.
export type ArgsOfKeys<S extends ArgKeys> = {
  [K in keyof S as S[K]["optional"] extends true ? never : K]: TypeOfKind<S[K]>;
} & {
  [K in keyof S as S[K]["optional"] extends true ? K : never]?: TypeOfKind<S[K]> | null;
};

// The browser's way of performing a command; "throw" fails at the call itself, before any promise
// exists, as the desktop-only sign-in commands must.
type Fallback<S extends ArgKeys> = ((args: ArgsOfKeys<S>) => Promise<unknown>) | "throw" | null;

export type CommandEntry<S extends ArgKeys, R> = {
  readonly args: S;
  readonly fallback: Fallback<S>;
  // Carries the result's type; never set.
  readonly result?: (value: R) => void;
};

function command<S extends ArgKeys, R>(args: S, _result: Returns<R>, fallback: Fallback<S>): CommandEntry<S, R> {
  return { args, fallback };
}

type Returns<R> = { readonly result?: R };

function returns<R>(): Returns<R> {
  return {};
}

const secureStorageMessage = "Secure token storage is available in the desktop app.";

export const commandTable = {
  // Answered by the native side only; the page never sends it.
  greet: command({ name: text }, returns<string>(), null),
  korvane_restore_main_window_state: command({}, returns<boolean>(), null),
  korvane_save_main_window_state: command({}, returns<boolean>(), null),
  korvane_set_main_window_state_persistence: command({ enabled: boolean }, returns<void>(), null),
  korvane_set_base_url: command({ baseUrl: text }, returns<void>(), null),
  korvane_health: command({}, returns<HealthStatus>(), () => webHealth()),
  korvane_auth_config: command({}, returns<AuthConfigResponse>(), () => webAuthConfig()),
  korvane_auth_login: command({ email: text, password: text }, returns<AuthResponse>(), (a) =>
    publicPost("/auth/login", { email: a.email, password: a.password }),
  ),
  korvane_auth_register: command(
    { email: text, inviteKey: text, password: text, fullName: optionalText },
    returns<AuthResponse>(),
    (a) =>
      publicPost("/auth/register", {
        email: a.email,
        invite_key: a.inviteKey,
        password: a.password,
        full_name: a.fullName,
      }),
  ),
  korvane_auth_refresh: command({ refreshToken: text }, returns<AuthResponse>(), (a) =>
    publicPost("/auth/refresh", { refresh_token: a.refreshToken }),
  ),
  korvane_auth_logout: command({ refreshToken: text }, returns<void>(), (a) =>
    publicPost("/auth/logout", { refresh_token: a.refreshToken }),
  ),
  korvane_auth_update_current_user: command(
    { accessToken: text, fullName: optionalText },
    returns<CurrentUser>(),
    (a) => send("PATCH", "/auth/me", a, { full_name: a.fullName }),
  ),
  korvane_auth_change_password: command(
    { accessToken: text, currentPassword: text, newPassword: text },
    returns<void>(),
    (a) => send("POST", "/auth/me/password", a, { current_password: a.currentPassword, new_password: a.newPassword }),
  ),
  korvane_auth_store_refresh_token: command({ refreshToken: text }, returns<void>(), () =>
    Promise.reject(new Error(secureStorageMessage)),
  ),
  korvane_auth_read_refresh_token: command({}, returns<string | null>(), () =>
    Promise.reject(new Error(secureStorageMessage)),
  ),
  korvane_auth_clear_refresh_token: command({}, returns<void>(), () => Promise.reject(new Error(secureStorageMessage))),
  korvane_chat_project_list: command({ accessToken: text }, returns<ChatProject[]>(), (a) => get("/chat-projects", a)),
  korvane_chat_project_create: command({ accessToken: text, name: text }, returns<ChatProject>(), (a) =>
    send("POST", "/chat-projects", a, { name: a.name }),
  ),
  korvane_chat_project_update: command(
    { accessToken: text, projectId: text, name: text },
    returns<ChatProject>(),
    (a) => send("PATCH", `/chat-projects/${id(a, "projectId")}`, a, { name: a.name }),
  ),
  korvane_chat_project_delete: command({ accessToken: text, projectId: text }, returns<void>(), (a) =>
    send("DELETE", `/chat-projects/${id(a, "projectId")}`, a),
  ),
  korvane_chat_conversation_list: command({ accessToken: text }, returns<ChatConversationList>(), (a) =>
    get("/chat-conversations", a),
  ),
  korvane_chat_conversation_get: command(
    { accessToken: text, conversationId: text },
    returns<ChatConversation>(),
    (a) => get(`/chat-conversations/${id(a, "conversationId")}`, a),
  ),
  korvane_chat_conversation_create: command(
    {
      accessToken: text,
      message: text,
      title: optionalText,
      attachments: optionalList<ChatAttachmentRef>("optional list of ChatAttachmentRef"),
      projectId: optionalText,
      scopedKorvanePath: optionalText,
    },
    returns<ChatConversation>(),
    (a) =>
      send("POST", "/chat-conversations", a, {
        message: a.message,
        attachments: a.attachments,
        project_id: a.projectId,
        title: a.title,
        scoped_korvane_path: a.scopedKorvanePath,
      }),
  ),
  korvane_chat_conversation_update: command(
    {
      accessToken: text,
      conversationId: text,
      projectId: optionalText,
      setProjectId: optionalBoolean,
      title: optionalText,
    },
    returns<ChatConversation>(),
    (a) => {
      // Only the keys the caller named: a move sends project_id (null unfiles), a rename sends title.
      const body: Record<string, unknown> = {};
      if (Object.hasOwn(a, "projectId")) body.project_id = a.projectId ?? null;
      if (Object.hasOwn(a, "title")) body.title = a.title ?? null;
      return send("PATCH", `/chat-conversations/${id(a, "conversationId")}`, a, body);
    },
  ),
  korvane_chat_conversation_delete: command({ accessToken: text, conversationId: text }, returns<void>(), (a) =>
    send("DELETE", `/chat-conversations/${id(a, "conversationId")}`, a),
  ),
  korvane_chat_message_append: command(
    {
      accessToken: text,
      conversationId: text,
      message: text,
      attachments: optionalList<ChatAttachmentRef>("optional list of ChatAttachmentRef"),
    },
    returns<ChatConversation>(),
    (a) =>
      send("POST", `/chat-conversations/${id(a, "conversationId")}/messages`, a, {
        message: a.message,
        attachments: a.attachments,
      }),
  ),
  korvane_chat_partial_recovery_status: command(
    { accessToken: text, conversationId: text, turnId: text },
    returns<ChatPartialRecoveryResponse>(),
    (a) => get(`/chat-conversations/${id(a, "conversationId")}/turns/${id(a, "turnId")}/recover-partial-status`, a),
  ),
  korvane_chat_partial_recover: command(
    {
      accessToken: text,
      conversationId: text,
      turnId: text,
      payload: record<ChatPartialRecoveryRequest>("record ChatPartialRecoveryRequest"),
    },
    returns<ChatPartialRecoveryResponse>(),
    (a) =>
      send(
        "POST",
        `/chat-conversations/${id(a, "conversationId")}/turns/${id(a, "turnId")}/recover-partial`,
        a,
        payloadOf(a),
      ),
  ),
  korvane_chat_attachment_upload: command(
    { accessToken: text, file: record<ChatAttachmentUploadFile>("record ChatAttachmentUploadFile") },
    returns<ChatAttachmentRef>(),
    (a) => webChatAttachmentUpload(a),
  ),
  korvane_chat_attachment_delete: command(
    { accessToken: text, attachment: record<ChatAttachmentRef>("record ChatAttachmentRef") },
    returns<void>(),
    (a) => send("DELETE", "/chat/uploads", a, a.attachment),
  ),
  korvane_agent_run_create: command(
    { accessToken: text, task: text, scopedKorvanePath: optionalText },
    returns<AgentRun>(),
    (a) =>
      send("POST", "/agent-runs", a, { mode: "deep_research", task: a.task, scoped_korvane_path: a.scopedKorvanePath }),
  ),
  korvane_agent_run_get: command({ accessToken: text, runId: text }, returns<AgentRun>(), (a) =>
    get(`/agent-runs/${id(a, "runId")}`, a),
  ),
  korvane_knowledge_tree: command(
    { accessToken: text, path: text, depth: optionalCount },
    returns<KnowledgeTree>(),
    (a) => {
      // The whole path is one query component, so its "/" go as %2F.
      const path = encodeURIComponent(String(a.path ?? "~/raw"));
      const depth = encodeURIComponent(String(a.depth ?? 1));
      return get(`/knowledge/tree?path=${path}&depth=${depth}`, a);
    },
  ),
  korvane_read_document_by_path: command({ accessToken: text, path: text }, returns<Document>(), (a) =>
    webReadDocumentByPath(a.accessToken, a.path),
  ),
  korvane_knowledge_document_update_content: command(
    { accessToken: text, path: text, content: text, revision: text, metadata: optionalJson, origin: optionalText },
    returns<KnowledgeDocumentUpdateResult>(),
    (a) =>
      send("PUT", `/knowledge/documents/${documentPath(a.path)}/update`, a, {
        content: a.content,
        revision: a.revision,
        metadata: a.metadata,
        origin: a.origin,
      }),
  ),
  korvane_knowledge_document_toggle_live_sync: command(
    { accessToken: text, path: text, enabled: boolean },
    returns<KnowledgeDocumentToggleLiveSyncResult>(),
    (a) => send("PUT", `/knowledge/documents/${documentPath(a.path)}/live-sync`, a, { enabled: a.enabled }),
  ),
  korvane_knowledge_document_brain_handoff: command(
    { accessToken: text, path: text, syncRootHtml: optionalText },
    returns<KnowledgeDocumentBrainHandoffResult>(),
    (a) => send("POST", "/knowledge/documents/brain-handoff", a, { path: a.path, sync_root_html: a.syncRootHtml }),
  ),
  korvane_knowledge_folders: command({ accessToken: text }, returns<KnowledgeFoldersResponse>(), (a) =>
    get("/knowledge/folders", a),
  ),
  korvane_knowledge_folder_create: command(
    { accessToken: text, name: text, members: list<KnowledgeFolderMemberInput>("list of KnowledgeFolderMemberInput") },
    returns<KnowledgeFolder>(),
    (a) => send("POST", "/knowledge/folders", a, { name: a.name, members: a.members === undefined ? [] : a.members }),
  ),
  korvane_knowledge_folder_update: command(
    { accessToken: text, folderId: text, name: text },
    returns<KnowledgeFolder>(),
    (a) => send("PATCH", `/knowledge/folders/${id(a, "folderId")}`, a, { name: a.name }),
  ),
  korvane_knowledge_folder_delete: command({ accessToken: text, folderId: text }, returns<void>(), (a) =>
    send("DELETE", `/knowledge/folders/${id(a, "folderId")}`, a),
  ),
  korvane_knowledge_folder_member_add_by_email: command(
    { accessToken: text, folderId: text, email: text, role: text },
    returns<KnowledgeFolder>(),
    (a) => send("PUT", `/knowledge/folders/${id(a, "folderId")}/members/by-email`, a, { email: a.email, role: a.role }),
  ),
  korvane_knowledge_folder_member_update: command(
    { accessToken: text, folderId: text, userId: text, role: text },
    returns<KnowledgeFolder>(),
    (a) => send("PUT", `/knowledge/folders/${id(a, "folderId")}/members/${id(a, "userId")}`, a, { role: a.role }),
  ),
  korvane_knowledge_folder_member_delete: command(
    { accessToken: text, folderId: text, userId: text },
    returns<void>(),
    (a) => send("DELETE", `/knowledge/folders/${id(a, "folderId")}/members/${id(a, "userId")}`, a),
  ),
  korvane_create_file_drop: command(
    {
      accessToken: text,
      files: list<FileDropUploadFile>("list of FileDropUploadFile"),
      scope: text,
      destinationPath: optionalText,
      instructions: optionalText,
      idempotencyKey: optionalText,
    },
    returns<FileDropBatch>(),
    (a) => webCreateFileDrop(a),
  ),
  korvane_file_drop_status: command({ accessToken: text, batchId: text }, returns<FileDropBatch>(), (a) =>
    get(`/file-drops/${id(a, "batchId")}`, a),
  ),
  korvane_read_dropped_files: command({ paths: textList }, returns<DroppedFilePayload[]>(), null),
  korvane_pinned_apps_list: command(
    { accessToken: text },
    returns<PinnedApplicationDto[]>(),
    async (a) => ((await get("/pinned-applications", a)) as { applications: unknown }).applications,
  ),
  korvane_pinned_apps_upsert: command(
    { accessToken: text, documentId: optionalText, path: text, title: text, icon: text, position: optionalInteger },
    returns<PinnedApplicationDto>(),
    (a) =>
      send("PUT", "/pinned-applications/by-target", a, {
        document_id: a.documentId ?? null,
        path: a.path,
        title: a.title,
        icon: a.icon,
        position: a.position ?? null,
      }),
  ),
  korvane_pinned_apps_delete: command({ accessToken: text, id: text }, returns<void>(), async (a) => {
    try {
      return await send("DELETE", `/pinned-applications/${id(a, "id")}`, a);
    } catch (error) {
      // Already gone is what the caller wanted.
      if (error instanceof KorvaneHttpError && error.httpStatus === 404) return undefined;
      throw error;
    }
  }),
  korvane_print_document: command(
    { request: record<PrintDocumentRequest>("record PrintDocumentRequest") },
    returns<void>(),
    null,
  ),
  korvane_save_text_file: command(
    { request: record<SaveTextFileRequest>("record SaveTextFileRequest") },
    returns<boolean>(),
    null,
  ),
  korvane_admin_user_list: command({ accessToken: text }, returns<AdminUser[]>(), (a) => get("/admin/users", a)),
  korvane_admin_user_update_role: command({ accessToken: text, userId: text, role: text }, returns<AdminUser>(), (a) =>
    send("PATCH", `/admin/users/${id(a, "userId")}/role`, a, { role: a.role }),
  ),
  korvane_admin_user_deactivate: command({ accessToken: text, userId: text }, returns<AdminUser>(), (a) =>
    send("POST", `/admin/users/${id(a, "userId")}/deactivate`, a),
  ),
  korvane_admin_user_delete: command({ accessToken: text, userId: text }, returns<void>(), (a) =>
    send("DELETE", `/admin/users/${id(a, "userId")}`, a),
  ),
  korvane_admin_user_send_password_reset: command({ accessToken: text, userId: text }, returns<void>(), (a) =>
    send("POST", `/admin/users/${id(a, "userId")}/password-reset`, a),
  ),
  korvane_admin_invite_list: command({ accessToken: text }, returns<AdminInvite[]>(), (a) => get("/admin/invites", a)),
  korvane_admin_invite_create: command({ accessToken: text, email: text }, returns<AdminInvite>(), (a) =>
    send("POST", "/admin/invites", a, { email: a.email }),
  ),
  korvane_admin_invite_revoke: command({ accessToken: text, inviteId: text }, returns<AdminInvite>(), (a) =>
    send("POST", `/admin/invites/${id(a, "inviteId")}/revoke`, a),
  ),
  korvane_admin_email_setup_get: command({ accessToken: text }, returns<WorkspaceEmailSetup>(), (a) =>
    get("/admin/email-setup", a),
  ),
  korvane_admin_email_setup_save: command(
    { accessToken: text, provider: text, senderName: text, fromAddress: text, apiKey: text },
    returns<WorkspaceEmailSetup>(),
    (a) =>
      send("PUT", "/admin/email-setup", a, {
        provider: a.provider,
        sender_name: a.senderName,
        from_address: a.fromAddress,
        api_key: a.apiKey,
      }),
  ),
  korvane_admin_email_setup_verify: command({ accessToken: text }, returns<WorkspaceEmailSetup>(), (a) =>
    send("POST", "/admin/email-setup/verify", a),
  ),
  korvane_integration_settings_status: command({ accessToken: text }, returns<IntegrationSettingsStatus>(), (a) =>
    get("/integrations/status", a),
  ),
  korvane_google_integration_status: command({ accessToken: text }, returns<GoogleIntegrationStatus>(), (a) =>
    get("/integrations/google", a),
  ),
  korvane_google_integration_desktop_connect: command({ accessToken: text }, returns<void>(), null),
  korvane_google_integration_disconnect: command({ accessToken: text }, returns<void>(), (a) =>
    send("DELETE", "/integrations/google", a),
  ),
  korvane_microsoft_integration_status: command({ accessToken: text }, returns<MicrosoftIntegrationStatus>(), (a) =>
    get("/integrations/microsoft", a),
  ),
  korvane_microsoft_integration_desktop_connect: command(
    { accessToken: text },
    returns<MicrosoftIntegrationStatus>(),
    null,
  ),
  korvane_microsoft_integration_disconnect: command({ accessToken: text }, returns<void>(), (a) =>
    send("DELETE", "/integrations/microsoft", a),
  ),
  korvane_notion_connection_status: command({ accessToken: text }, returns<NotionConnectionStatus>(), (a) =>
    get("/integrations/notion/status", a),
  ),
  korvane_notion_configure_token: command(
    { accessToken: text, label: text, notionToken: text },
    returns<NotionConnectionStatus>(),
    (a) => send("POST", "/integrations/notion/internal-token", a, { label: a.label, notion_token: a.notionToken }),
  ),
  korvane_notion_disconnect: command({ accessToken: text }, returns<void>(), (a) =>
    send("DELETE", "/integrations/notion", a),
  ),
  korvane_notion_personal_connection_status: command({ accessToken: text }, returns<NotionConnectionStatus>(), (a) =>
    get("/integrations/notion/personal/status", a),
  ),
  korvane_notion_configure_personal_token: command(
    { accessToken: text, label: text, notionToken: text },
    returns<NotionConnectionStatus>(),
    (a) => send("POST", "/integrations/notion/personal-token", a, { label: a.label, notion_token: a.notionToken }),
  ),
  korvane_notion_personal_disconnect: command({ accessToken: text }, returns<void>(), (a) =>
    send("DELETE", "/integrations/notion/personal", a),
  ),
  korvane_slack_connection_status: command({ accessToken: text }, returns<SlackConnectionStatus>(), (a) =>
    get("/integrations/slack/status", a),
  ),
  korvane_slack_configure_bot_token: command(
    { accessToken: text, label: text, botToken: text },
    returns<SlackConnectionStatus>(),
    (a) => send("POST", "/integrations/slack/bot-token", a, { label: a.label, bot_token: a.botToken }),
  ),
  korvane_mcp_connection_list: command({ accessToken: text }, returns<McpConnection[]>(), (a) =>
    get("/integrations/mcp", a),
  ),
  korvane_mcp_connection_create: command(
    { accessToken: text, payload: record<McpConnectionRequest>("record McpConnectionRequest") },
    returns<McpConnection>(),
    (a) => send("POST", "/integrations/mcp", a, payloadOf(a)),
  ),
  korvane_mcp_connection_update: command(
    {
      accessToken: text,
      connectionId: text,
      payload: record<McpConnectionUpdateRequest>("record McpConnectionUpdateRequest"),
    },
    returns<McpConnection>(),
    (a) => send("PATCH", `/integrations/mcp/${id(a, "connectionId")}`, a, payloadOf(a)),
  ),
  korvane_mcp_connection_delete: command({ accessToken: text, connectionId: text }, returns<void>(), (a) =>
    send("DELETE", `/integrations/mcp/${id(a, "connectionId")}`, a),
  ),
  korvane_mcp_desktop_connect: command({ accessToken: text, connectionId: text }, returns<McpConnection>(), "throw"),
  korvane_managed_mcp_app_list: command({ accessToken: text }, returns<ManagedMcpApp[]>(), (a) =>
    get("/integrations/mcp/apps", a),
  ),
  korvane_managed_mcp_app_connect: command({ accessToken: text, appKey: text }, returns<ManagedMcpApp>(), (a) =>
    send("POST", `/integrations/mcp/apps/${id(a, "appKey")}`, a),
  ),
  korvane_managed_mcp_app_disconnect: command({ accessToken: text, appKey: text }, returns<void>(), (a) =>
    send("DELETE", `/integrations/mcp/apps/${id(a, "appKey")}`, a),
  ),
  korvane_managed_github_mcp_token: command({ accessToken: text, token: text }, returns<ManagedMcpApp>(), (a) =>
    send("POST", "/integrations/mcp/apps/github/token", a, { token: a.token }),
  ),
  speech_list_models: command({}, returns<ModelStatusView[]>(), null),
  speech_download_model: command({ modelId: modelId }, returns<void>(), null),
  speech_delete_model: command({ modelId: modelId }, returns<void>(), null),
  speech_set_selected_model: command({ modelId: modelId }, returns<void>(), null),
  speech_preload: command({}, returns<void>(), null),
  speech_list_input_devices: command({}, returns<InputDevice[]>(), null),
  speech_set_input_device: command({ deviceId: optionalText }, returns<void>(), null),
  speech_start_recording: command({}, returns<void>(), null),
  speech_stop_recording: command({}, returns<string>(), null),
  speech_cancel: command({}, returns<void>(), null),
  speech_get_state: command({}, returns<string>(), null),
};

export type CommandName = keyof typeof commandTable;
type EntryOf<N extends CommandName> = (typeof commandTable)[N];
export type CommandArgsOf<N extends CommandName> = ArgsOfKeys<EntryOf<N>["args"]>;
export type CommandResultOf<N extends CommandName> =
  Exclude<EntryOf<N>["result"], undefined> extends (value: infer R) => void ? R : never;

// Commands that take no arguments may be called without an argument object.
export type CommandCallArgs<N extends CommandName> =
  Partial<CommandArgsOf<N>> extends CommandArgsOf<N> ? [args?: CommandArgsOf<N>] : [args: CommandArgsOf<N>];

export function isCommandName(name: string): name is CommandName {
  return Object.hasOwn(commandTable, name);
}

export const mcpDesktopOnlyMessage = "MCP OAuth is only available in the desktop app.";
