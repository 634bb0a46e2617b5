// One function per command the page sends: positional parameters in, invokeCommand's promise out.
import { invokeCommand } from "./invoke";
import { normalizeAuthConfig, type AuthConfig, type CommandArgs } from "./webFallback";

type Result<T> = Promise<T>;

export function authLogin<T = unknown>(email: string, password: string): Result<T> {
  return invokeCommand("korvane_auth_login", { email, password });
}

// The native answer is camel case, the server's snake case; the page sees one shape with defaults.
export async function authConfig(): Promise<AuthConfig> {
  return normalizeAuthConfig(await invokeCommand("korvane_auth_config"));
}

export function authRegister<T = unknown>(email: string, password: string, inviteKey: string, fullName?: string | null): Result<T> {
  return invokeCommand("korvane_auth_register", { email, password, inviteKey, fullName });
}

export function authRefresh<T = unknown>(refreshToken: string): Result<T> {
  return invokeCommand("korvane_auth_refresh", { refreshToken });
}

export function authLogout<T = unknown>(refreshToken: string): Result<T> {
  return invokeCommand("korvane_auth_logout", { refreshToken });
}

export function authUpdateCurrentUser<T = unknown>(accessToken: string, fullName?: string | null): Result<T> {
  return invokeCommand("korvane_auth_update_current_user", { accessToken, fullName });
}

export function authChangePassword<T = unknown>(accessToken: string, currentPassword: string, newPassword: string): Result<T> {
  return invokeCommand("korvane_auth_change_password", { accessToken, currentPassword, newPassword });
}

export function adminUserList<T = unknown>(accessToken: string): Result<T> {
  return invokeCommand("korvane_admin_user_list", { accessToken });
}

export function adminUserUpdateRole<T = unknown>(accessToken: string, userId: string, role: string): Result<T> {
  return invokeCommand("korvane_admin_user_update_role", { accessToken, userId, role });
}

export function adminUserDeactivate<T = unknown>(accessToken: string, userId: string): Result<T> {
  return invokeCommand("korvane_admin_user_deactivate", { accessToken, userId });
}

export function adminUserDelete<T = unknown>(accessToken: string, userId: string): Result<T> {
  return invokeCommand("korvane_admin_user_delete", { accessToken, userId });
}

export function adminUserSendPasswordReset<T = unknown>(accessToken: string, userId: string): Result<T> {
  return invokeCommand("korvane_admin_user_send_password_reset", { accessToken, userId });
}

export function adminInviteList<T = unknown>(accessToken: string): Result<T> {
  return invokeCommand("korvane_admin_invite_list", { accessToken });
}

export function adminInviteCreate<T = unknown>(accessToken: string, email: string): Result<T> {
  return invokeCommand("korvane_admin_invite_create", { accessToken, email });
}

export function adminInviteRevoke<T = unknown>(accessToken: string, inviteId: string): Result<T> {
  return invokeCommand("korvane_admin_invite_revoke", { accessToken, inviteId });
}

export function adminEmailSetupGet<T = unknown>(accessToken: string): Result<T> {
  return invokeCommand("korvane_admin_email_setup_get", { accessToken });
}

export type EmailSetupInput = { provider: string; senderName: string; fromAddress: string; apiKey: string };

// Every member of the setup goes along after the token (a member named accessToken would replace it).
export function adminEmailSetupSave<T = unknown>(accessToken: string, setup: EmailSetupInput & CommandArgs): Result<T> {
  return invokeCommand("korvane_admin_email_setup_save", { accessToken, ...setup });
}

export function adminEmailSetupVerify<T = unknown>(accessToken: string): Result<T> {
  return invokeCommand("korvane_admin_email_setup_verify", { accessToken });
}

export function googleIntegrationStatus<T = unknown>(accessToken: string): Result<T> {
  return invokeCommand("korvane_google_integration_status", { accessToken });
}

export function integrationSettingsStatus<T = unknown>(accessToken: string): Result<T> {
  return invokeCommand("korvane_integration_settings_status", { accessToken });
}

export function googleIntegrationDisconnect<T = unknown>(accessToken: string): Result<T> {
  return invokeCommand("korvane_google_integration_disconnect", { accessToken });
}

export function microsoftIntegrationDisconnect<T = unknown>(accessToken: string): Result<T> {
  return invokeCommand("korvane_microsoft_integration_disconnect", { accessToken });
}

export function slackConfigureBotToken<T = unknown>(accessToken: string, label: string, botToken: string): Result<T> {
  return invokeCommand("korvane_slack_configure_bot_token", { accessToken, label, botToken });
}

export function mcpConnectionList<T = unknown>(accessToken: string): Result<T> {
  return invokeCommand("korvane_mcp_connection_list", { accessToken });
}

export function managedMcpAppList<T = unknown>(accessToken: string): Result<T> {
  return invokeCommand("korvane_managed_mcp_app_list", { accessToken });
}

export function managedMcpAppConnect<T = unknown>(accessToken: string, appKey: string): Result<T> {
  return invokeCommand("korvane_managed_mcp_app_connect", { accessToken, appKey });
}

export function managedGithubMcpToken<T = unknown>(accessToken: string, token: string): Result<T> {
  return invokeCommand("korvane_managed_github_mcp_token", { accessToken, token });
}

export function managedMcpAppDisconnect<T = unknown>(accessToken: string, appKey: string): Result<T> {
  return invokeCommand("korvane_managed_mcp_app_disconnect", { accessToken, appKey });
}

export function mcpConnectionCreate<T = unknown>(accessToken: string, payload: unknown): Result<T> {
  return invokeCommand("korvane_mcp_connection_create", { accessToken, payload });
}

export function mcpConnectionUpdate<T = unknown>(accessToken: string, connectionId: string, payload: unknown): Result<T> {
  return invokeCommand("korvane_mcp_connection_update", { accessToken, connectionId, payload });
}

export function mcpConnectionDelete<T = unknown>(accessToken: string, connectionId: string): Result<T> {
  return invokeCommand("korvane_mcp_connection_delete", { accessToken, connectionId });
}

// Throws at the call in the browser, where there is no desktop sign-in.
export function mcpDesktopConnect<T = unknown>(accessToken: string, connectionId: string): Result<T> {
  return invokeCommand("korvane_mcp_desktop_connect", { accessToken, connectionId });
}

export function chatProjectList<T = unknown>(accessToken: string): Result<T> {
  return invokeCommand("korvane_chat_project_list", { accessToken });
}

export function chatProjectCreate<T = unknown>(accessToken: string, name: string): Result<T> {
  return invokeCommand("korvane_chat_project_create", { accessToken, name });
}

export function chatProjectUpdate<T = unknown>(accessToken: string, projectId: string, name: string): Result<T> {
  return invokeCommand("korvane_chat_project_update", { accessToken, projectId, name });
}

export function chatProjectDelete<T = unknown>(accessToken: string, projectId: string): Result<T> {
  return invokeCommand("korvane_chat_project_delete", { accessToken, projectId });
}

// The list itself, not the record around it.
export async function chatConversationList<T = unknown>(accessToken: string): Promise<T[]> {
  const answer = await invokeCommand<{ conversations: T[] }>("korvane_chat_conversation_list", { accessToken });
  return answer.conversations;
}

// A null project moves the conversation out of every project.
export function chatConversationMove<T = unknown>(accessToken: string, conversationId: string, projectId: string | null): Result<T> {
  return invokeCommand("korvane_chat_conversation_update", { accessToken, conversationId, projectId, setProjectId: true });
}

// No project keys at all, so the project stays as it is.
export function chatConversationRename<T = unknown>(accessToken: string, conversationId: string, title: string): Result<T> {
  return invokeCommand("korvane_chat_conversation_update", { accessToken, conversationId, title });
}

export function chatConversationDelete<T = unknown>(accessToken: string, conversationId: string): Result<T> {
  return invokeCommand("korvane_chat_conversation_delete", { accessToken, conversationId });
}

export function chatConversationGet<T = unknown>(accessToken: string, conversationId: string): Result<T> {
  return invokeCommand("korvane_chat_conversation_get", { accessToken, conversationId });
}

export function chatPartialRecoveryStatus<T = unknown>(accessToken: string, conversationId: string, turnId: string): Result<T> {
  return invokeCommand("korvane_chat_partial_recovery_status", { accessToken, conversationId, turnId });
}

export function chatPartialRecover<T = unknown>(accessToken: string, conversationId: string, turnId: string, payload: unknown): Result<T> {
  return invokeCommand("korvane_chat_partial_recover", { accessToken, conversationId, turnId, payload });
}

export function agentRunCreate<T = unknown>(accessToken: string, task: string, scopedKorvanePath?: string | null): Result<T> {
  return invokeCommand("korvane_agent_run_create", { accessToken, task, scopedKorvanePath });
}

export function agentRunGet<T = unknown>(accessToken: string, runId: string): Result<T> {
  return invokeCommand("korvane_agent_run_get", { accessToken, runId });
}

// The caller builds the whole argument object (accessToken, files, scope, destinationPath, instructions, idempotencyKey).
export function createFileDrop<T = unknown>(args: CommandArgs): Result<T> {
  return invokeCommand("korvane_create_file_drop", args);
}

export function chatAttachmentUpload<T = unknown>(accessToken: string, file: unknown): Result<T> {
  return invokeCommand("korvane_chat_attachment_upload", { accessToken, file });
}

export function chatAttachmentDelete<T = unknown>(accessToken: string, attachment: unknown): Result<T> {
  return invokeCommand("korvane_chat_attachment_delete", { accessToken, attachment });
}

export function readDroppedFiles<T = unknown>(paths: string[]): Result<T> {
  return invokeCommand("korvane_read_dropped_files", { paths });
}

export function fileDropStatus<T = unknown>(accessToken: string, batchId: string): Result<T> {
  return invokeCommand("korvane_file_drop_status", { accessToken, batchId });
}

export function knowledgeFolders<T = unknown>(accessToken: string): Result<T> {
  return invokeCommand("korvane_knowledge_folders", { accessToken });
}

// The native command requires members, so an omitted list is sent empty.
export function knowledgeFolderCreate<T = unknown>(accessToken: string, name: string, members: unknown[] = []): Result<T> {
  return invokeCommand("korvane_knowledge_folder_create", { accessToken, name, members });
}

export function knowledgeFolderUpdate<T = unknown>(accessToken: string, folderId: string, name: string): Result<T> {
  return invokeCommand("korvane_knowledge_folder_update", { accessToken, folderId, name });
}

export function knowledgeFolderDelete<T = unknown>(accessToken: string, folderId: string): Result<T> {
  return invokeCommand("korvane_knowledge_folder_delete", { accessToken, folderId });
}

export function knowledgeFolderMemberUpdate<T = unknown>(accessToken: string, folderId: string, userId: string, role: string): Result<T> {
  return invokeCommand("korvane_knowledge_folder_member_update", { accessToken, folderId, userId, role });
}

export function knowledgeFolderMemberAddByEmail<T = unknown>(accessToken: string, folderId: string, email: string, role: string): Result<T> {
  return invokeCommand("korvane_knowledge_folder_member_add_by_email", { accessToken, folderId, email, role });
}

export function knowledgeFolderMemberDelete<T = unknown>(accessToken: string, folderId: string, userId: string): Result<T> {
  return invokeCommand("korvane_knowledge_folder_member_delete", { accessToken, folderId, userId });
}

export function knowledgeTree<T = unknown>(accessToken: string, path = "~/raw", depth = 1): Result<T> {
  return invokeCommand("korvane_knowledge_tree", { accessToken, path, depth });
}
