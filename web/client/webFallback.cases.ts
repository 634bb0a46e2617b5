// The requests the web fallback sends, row by row: shared by the unit test (stubbed fetch) and the
import type { CommandName } from "./commands";
// end-to-end test against the devserver's request log.

export type ExpectedRequest = {
  method: string;
  // Under the API root, exactly as sent (percent-encoding included).
  path: string;
  // Raw JSON text, or undefined for no body.
  body?: string;
  // Whether the bearer token goes along.
  bearer: boolean;
};

export type FallbackCase = [
  name: string,
  command: CommandName,
  args: Record<string, unknown>,
  expected: ExpectedRequest,
];

export const accessToken = "token-1";
const t = { accessToken };

export const fallbackCases: FallbackCase[] = [
  ["health", "korvane_health", {}, { method: "GET", path: "/health", bearer: false }],
  ["auth config", "korvane_auth_config", {}, { method: "GET", path: "/auth/config", bearer: false }],
  [
    "login",
    "korvane_auth_login",
    { email: "ada@example.com", password: "pw" },
    { method: "POST", path: "/auth/login", body: '{"email":"ada@example.com","password":"pw"}', bearer: false },
  ],
  [
    "register leaves out an absent full name",
    "korvane_auth_register",
    { email: "a@x.io", inviteKey: "K1", password: "pw" },
    {
      method: "POST",
      path: "/auth/register",
      body: '{"email":"a@x.io","invite_key":"K1","password":"pw"}',
      bearer: false,
    },
  ],
  [
    "register sends a null full name",
    "korvane_auth_register",
    { email: "a@x.io", inviteKey: "K1", password: "pw", fullName: null },
    {
      method: "POST",
      path: "/auth/register",
      body: '{"email":"a@x.io","invite_key":"K1","password":"pw","full_name":null}',
      bearer: false,
    },
  ],
  [
    "refresh",
    "korvane_auth_refresh",
    { refreshToken: "r1" },
    { method: "POST", path: "/auth/refresh", body: '{"refresh_token":"r1"}', bearer: false },
  ],
  [
    "logout",
    "korvane_auth_logout",
    { refreshToken: "r1" },
    { method: "POST", path: "/auth/logout", body: '{"refresh_token":"r1"}', bearer: false },
  ],
  [
    "update current user",
    "korvane_auth_update_current_user",
    { ...t, fullName: "Ada L" },
    { method: "PATCH", path: "/auth/me", body: '{"full_name":"Ada L"}', bearer: true },
  ],
  [
    "change password",
    "korvane_auth_change_password",
    { ...t, currentPassword: "a", newPassword: "b" },
    { method: "POST", path: "/auth/me/password", body: '{"current_password":"a","new_password":"b"}', bearer: true },
  ],

  ["admin user list", "korvane_admin_user_list", t, { method: "GET", path: "/admin/users", bearer: true }],
  [
    "admin user role, id encoded",
    "korvane_admin_user_update_role",
    { ...t, userId: "u 1/x", role: "admin" },
    { method: "PATCH", path: "/admin/users/u%201%2Fx/role", body: '{"role":"admin"}', bearer: true },
  ],
  [
    "admin user deactivate",
    "korvane_admin_user_deactivate",
    { ...t, userId: "u1" },
    { method: "POST", path: "/admin/users/u1/deactivate", bearer: true },
  ],
  [
    "admin user delete",
    "korvane_admin_user_delete",
    { ...t, userId: "u1" },
    { method: "DELETE", path: "/admin/users/u1", bearer: true },
  ],
  [
    "admin password reset",
    "korvane_admin_user_send_password_reset",
    { ...t, userId: "u1" },
    { method: "POST", path: "/admin/users/u1/password-reset", bearer: true },
  ],
  ["admin invite list", "korvane_admin_invite_list", t, { method: "GET", path: "/admin/invites", bearer: true }],
  [
    "admin invite create",
    "korvane_admin_invite_create",
    { ...t, email: "b@x.io" },
    { method: "POST", path: "/admin/invites", body: '{"email":"b@x.io"}', bearer: true },
  ],
  [
    "admin invite revoke",
    "korvane_admin_invite_revoke",
    { ...t, inviteId: "i#1" },
    { method: "POST", path: "/admin/invites/i%231/revoke", bearer: true },
  ],
  ["email setup get", "korvane_admin_email_setup_get", t, { method: "GET", path: "/admin/email-setup", bearer: true }],
  [
    "email setup save",
    "korvane_admin_email_setup_save",
    { ...t, provider: "resend", senderName: "Ops", fromAddress: "ops@x.io", apiKey: "k" },
    {
      method: "PUT",
      path: "/admin/email-setup",
      body: '{"provider":"resend","sender_name":"Ops","from_address":"ops@x.io","api_key":"k"}',
      bearer: true,
    },
  ],
  [
    "email setup verify",
    "korvane_admin_email_setup_verify",
    t,
    { method: "POST", path: "/admin/email-setup/verify", bearer: true },
  ],

  [
    "integration status",
    "korvane_integration_settings_status",
    t,
    { method: "GET", path: "/integrations/status", bearer: true },
  ],
  [
    "google status",
    "korvane_google_integration_status",
    t,
    { method: "GET", path: "/integrations/google", bearer: true },
  ],
  [
    "google disconnect",
    "korvane_google_integration_disconnect",
    t,
    { method: "DELETE", path: "/integrations/google", bearer: true },
  ],
  [
    "microsoft status",
    "korvane_microsoft_integration_status",
    t,
    { method: "GET", path: "/integrations/microsoft", bearer: true },
  ],
  [
    "microsoft disconnect",
    "korvane_microsoft_integration_disconnect",
    t,
    { method: "DELETE", path: "/integrations/microsoft", bearer: true },
  ],
  [
    "notion status",
    "korvane_notion_connection_status",
    t,
    { method: "GET", path: "/integrations/notion/status", bearer: true },
  ],
  [
    "notion personal status",
    "korvane_notion_personal_connection_status",
    t,
    { method: "GET", path: "/integrations/notion/personal/status", bearer: true },
  ],
  [
    "notion token",
    "korvane_notion_configure_token",
    { ...t, label: "N", notionToken: "secret_1" },
    {
      method: "POST",
      path: "/integrations/notion/internal-token",
      body: '{"label":"N","notion_token":"secret_1"}',
      bearer: true,
    },
  ],
  [
    "notion personal token",
    "korvane_notion_configure_personal_token",
    { ...t, label: "N", notionToken: "secret_2" },
    {
      method: "POST",
      path: "/integrations/notion/personal-token",
      body: '{"label":"N","notion_token":"secret_2"}',
      bearer: true,
    },
  ],
  [
    "notion disconnect",
    "korvane_notion_disconnect",
    t,
    { method: "DELETE", path: "/integrations/notion", bearer: true },
  ],
  [
    "notion personal disconnect",
    "korvane_notion_personal_disconnect",
    t,
    { method: "DELETE", path: "/integrations/notion/personal", bearer: true },
  ],
  [
    "slack status",
    "korvane_slack_connection_status",
    t,
    { method: "GET", path: "/integrations/slack/status", bearer: true },
  ],
  [
    "slack bot token",
    "korvane_slack_configure_bot_token",
    { ...t, label: "S", botToken: "xoxb-1" },
    { method: "POST", path: "/integrations/slack/bot-token", body: '{"label":"S","bot_token":"xoxb-1"}', bearer: true },
  ],

  ["mcp list", "korvane_mcp_connection_list", t, { method: "GET", path: "/integrations/mcp", bearer: true }],
  [
    "mcp create sends the payload as built",
    "korvane_mcp_connection_create",
    { ...t, payload: { label: "L", transport: "streamable_http", url: "https://m.example", enabled: true } },
    {
      method: "POST",
      path: "/integrations/mcp",
      body: '{"label":"L","transport":"streamable_http","url":"https://m.example","enabled":true}',
      bearer: true,
    },
  ],
  [
    "mcp create without payload sends {}",
    "korvane_mcp_connection_create",
    t,
    { method: "POST", path: "/integrations/mcp", body: "{}", bearer: true },
  ],
  [
    "mcp update keeps nulls",
    "korvane_mcp_connection_update",
    { ...t, connectionId: "c1", payload: { enabled: false, url: null } },
    { method: "PATCH", path: "/integrations/mcp/c1", body: '{"enabled":false,"url":null}', bearer: true },
  ],
  [
    "mcp delete",
    "korvane_mcp_connection_delete",
    { ...t, connectionId: "c1" },
    { method: "DELETE", path: "/integrations/mcp/c1", bearer: true },
  ],
  ["managed apps", "korvane_managed_mcp_app_list", t, { method: "GET", path: "/integrations/mcp/apps", bearer: true }],
  [
    "github token",
    "korvane_managed_github_mcp_token",
    { ...t, token: "ghp_1" },
    { method: "POST", path: "/integrations/mcp/apps/github/token", body: '{"token":"ghp_1"}', bearer: true },
  ],
  [
    "managed app connect",
    "korvane_managed_mcp_app_connect",
    { ...t, appKey: "notion" },
    { method: "POST", path: "/integrations/mcp/apps/notion", bearer: true },
  ],
  [
    "managed app disconnect",
    "korvane_managed_mcp_app_disconnect",
    { ...t, appKey: "linear" },
    { method: "DELETE", path: "/integrations/mcp/apps/linear", bearer: true },
  ],

  ["project list", "korvane_chat_project_list", t, { method: "GET", path: "/chat-projects", bearer: true }],
  [
    "project create",
    "korvane_chat_project_create",
    { ...t, name: "P" },
    { method: "POST", path: "/chat-projects", body: '{"name":"P"}', bearer: true },
  ],
  [
    "project update",
    "korvane_chat_project_update",
    { ...t, projectId: "p1", name: "Q" },
    { method: "PATCH", path: "/chat-projects/p1", body: '{"name":"Q"}', bearer: true },
  ],
  [
    "project delete",
    "korvane_chat_project_delete",
    { ...t, projectId: "p1" },
    { method: "DELETE", path: "/chat-projects/p1", bearer: true },
  ],
  [
    "conversation list",
    "korvane_chat_conversation_list",
    t,
    { method: "GET", path: "/chat-conversations", bearer: true },
  ],
  [
    "conversation create leaves out absent keys",
    "korvane_chat_conversation_create",
    { ...t, message: "hi", projectId: null },
    { method: "POST", path: "/chat-conversations", body: '{"message":"hi","project_id":null}', bearer: true },
  ],
  [
    "conversation rename sends title alone",
    "korvane_chat_conversation_update",
    { ...t, conversationId: "c1", title: "T" },
    { method: "PATCH", path: "/chat-conversations/c1", body: '{"title":"T"}', bearer: true },
  ],
  [
    "conversation move out of projects sends project_id null",
    "korvane_chat_conversation_update",
    { ...t, conversationId: "c1", projectId: null, setProjectId: true },
    { method: "PATCH", path: "/chat-conversations/c1", body: '{"project_id":null}', bearer: true },
  ],
  [
    "conversation update with a key but no value",
    "korvane_chat_conversation_update",
    { ...t, conversationId: "c1", projectId: "p2", title: undefined },
    { method: "PATCH", path: "/chat-conversations/c1", body: '{"project_id":"p2","title":null}', bearer: true },
  ],
  [
    "conversation delete",
    "korvane_chat_conversation_delete",
    { ...t, conversationId: "c1" },
    { method: "DELETE", path: "/chat-conversations/c1", bearer: true },
  ],
  [
    "conversation get",
    "korvane_chat_conversation_get",
    { ...t, conversationId: "c1" },
    { method: "GET", path: "/chat-conversations/c1", bearer: true },
  ],
  [
    "message append",
    "korvane_chat_message_append",
    { ...t, conversationId: "c1", message: "more", attachments: [] },
    {
      method: "POST",
      path: "/chat-conversations/c1/messages",
      body: '{"message":"more","attachments":[]}',
      bearer: true,
    },
  ],
  [
    "recovery status",
    "korvane_chat_partial_recovery_status",
    { ...t, conversationId: "c1", turnId: "t1" },
    { method: "GET", path: "/chat-conversations/c1/turns/t1/recover-partial-status", bearer: true },
  ],
  [
    "recover",
    "korvane_chat_partial_recover",
    { ...t, conversationId: "c1", turnId: "t1", payload: { reason: "socket_closed" } },
    {
      method: "POST",
      path: "/chat-conversations/c1/turns/t1/recover-partial",
      body: '{"reason":"socket_closed"}',
      bearer: true,
    },
  ],
  [
    "attachment delete sends the reference",
    "korvane_chat_attachment_delete",
    { ...t, attachment: { kind: "file_asset", file_id: "f1" } },
    { method: "DELETE", path: "/chat/uploads", body: '{"kind":"file_asset","file_id":"f1"}', bearer: true },
  ],
  [
    "agent run create",
    "korvane_agent_run_create",
    { ...t, task: "Research X" },
    { method: "POST", path: "/agent-runs", body: '{"mode":"deep_research","task":"Research X"}', bearer: true },
  ],
  [
    "agent run get",
    "korvane_agent_run_get",
    { ...t, runId: "r1" },
    { method: "GET", path: "/agent-runs/r1", bearer: true },
  ],

  [
    "read document, path by segments",
    "korvane_read_document_by_path",
    { ...t, path: " /Team notes/plan (v2).md " },
    { method: "GET", path: "/knowledge/documents/Team%20notes/plan%20(v2).md", bearer: true },
  ],
  [
    "update content",
    "korvane_knowledge_document_update_content",
    { ...t, path: "~/raw/a.md", content: "# A", revision: "r3", origin: "w1" },
    {
      method: "PUT",
      path: "/knowledge/documents/~/raw/a.md/update",
      body: '{"content":"# A","revision":"r3","origin":"w1"}',
      bearer: true,
    },
  ],
  [
    "live sync",
    "korvane_knowledge_document_toggle_live_sync",
    { ...t, path: "~/raw/a.html", enabled: true },
    { method: "PUT", path: "/knowledge/documents/~/raw/a.html/live-sync", body: '{"enabled":true}', bearer: true },
  ],
  [
    "brain hand-off",
    "korvane_knowledge_document_brain_handoff",
    { ...t, path: "~/raw/a.html", syncRootHtml: "<p>x</p>" },
    {
      method: "POST",
      path: "/knowledge/documents/brain-handoff",
      body: '{"path":"~/raw/a.html","sync_root_html":"<p>x</p>"}',
      bearer: true,
    },
  ],
  [
    "tree defaults",
    "korvane_knowledge_tree",
    t,
    { method: "GET", path: "/knowledge/tree?path=~%2Fraw&depth=1", bearer: true },
  ],
  [
    "tree of a sub-folder",
    "korvane_knowledge_tree",
    { ...t, path: "~/raw/Team" },
    { method: "GET", path: "/knowledge/tree?path=~%2Fraw%2FTeam&depth=1", bearer: true },
  ],
  // The browser reads the folder list from the same route as the native command.
  ["folders", "korvane_knowledge_folders", t, { method: "GET", path: "/knowledge/folders", bearer: true }],
  [
    "folder create defaults members",
    "korvane_knowledge_folder_create",
    { ...t, name: "F" },
    { method: "POST", path: "/knowledge/folders", body: '{"name":"F","members":[]}', bearer: true },
  ],
  [
    "folder update",
    "korvane_knowledge_folder_update",
    { ...t, folderId: "f1", name: "G" },
    { method: "PATCH", path: "/knowledge/folders/f1", body: '{"name":"G"}', bearer: true },
  ],
  [
    "folder delete",
    "korvane_knowledge_folder_delete",
    { ...t, folderId: "f1" },
    { method: "DELETE", path: "/knowledge/folders/f1", bearer: true },
  ],
  [
    "member update",
    "korvane_knowledge_folder_member_update",
    { ...t, folderId: "f1", userId: "u2", role: "writer" },
    { method: "PUT", path: "/knowledge/folders/f1/members/u2", body: '{"role":"writer"}', bearer: true },
  ],
  [
    "member add by e-mail",
    "korvane_knowledge_folder_member_add_by_email",
    { ...t, folderId: "f1", email: "c@x.io", role: "reader" },
    {
      method: "PUT",
      path: "/knowledge/folders/f1/members/by-email",
      body: '{"email":"c@x.io","role":"reader"}',
      bearer: true,
    },
  ],
  [
    "member delete",
    "korvane_knowledge_folder_member_delete",
    { ...t, folderId: "f1", userId: "u2" },
    { method: "DELETE", path: "/knowledge/folders/f1/members/u2", bearer: true },
  ],
  [
    "file drop status",
    "korvane_file_drop_status",
    { ...t, batchId: "b 1" },
    { method: "GET", path: "/file-drops/b%201", bearer: true },
  ],

  ["pinned list", "korvane_pinned_apps_list", t, { method: "GET", path: "/pinned-applications", bearer: true }],
  [
    "pinned upsert nulls absent id and position",
    "korvane_pinned_apps_upsert",
    { ...t, path: "~/raw/app.html", title: "App", icon: "star" },
    {
      method: "PUT",
      path: "/pinned-applications/by-target",
      body: '{"document_id":null,"path":"~/raw/app.html","title":"App","icon":"star","position":null}',
      bearer: true,
    },
  ],
  [
    "pinned delete",
    "korvane_pinned_apps_delete",
    { ...t, id: "pin/1" },
    { method: "DELETE", path: "/pinned-applications/pin%2F1", bearer: true },
  ],
];
