// One function per command the page sends: positional parameters in, the command's record out.
// Each builds the argument object of its row in the command table.
import { invokeCommand } from "./invoke";
import type { CommandArgsOf } from "./commands";
import { normalizeAuthConfig } from "./fallbackRequests";
import type {
  AuthConfigResponse,
  ChatAttachmentRef,
  ChatAttachmentUploadFile,
  ChatConversationSummary,
  ChatPartialRecoveryRequest,
  KnowledgeFolderMemberInput,
  McpConnectionRequest,
  McpConnectionUpdateRequest,
} from "./records";

export function authLogin(email: string, password: string) {
  return invokeCommand("korvane_auth_login", { email, password });
}

// The native answer is camel case, the server's snake case; the page sees one shape with defaults.
export async function authConfig(): Promise<AuthConfigResponse> {
  return normalizeAuthConfig(await invokeCommand("korvane_auth_config"));
}

export function authRegister(email: string, password: string, inviteKey: string, fullName?: string | null) {
  return invokeCommand("korvane_auth_register", { email, password, inviteKey, fullName });
}

export function authRefresh(refreshToken: string) {
  return invokeCommand("korvane_auth_refresh", { refreshToken });
}

export function authLogout(refreshToken: string) {
  return invokeCommand("korvane_auth_logout", { refreshToken });
}

export function authUpdateCurrentUser(accessToken: string, fullName?: string | null) {
  return invokeCommand("korvane_auth_update_current_user", { accessToken, fullName });
}

export function authChangePassword(accessToken: string, currentPassword: string, newPassword: string) {
  return invokeCommand("korvane_auth_change_password", { accessToken, currentPassword, newPassword });
}

export function adminUserList(accessToken: string) {
  return invokeCommand("korvane_admin_user_list", { accessToken });
}

export function adminUserUpdateRole(accessToken: string, userId: string, role: string) {
  return invokeCommand("korvane_admin_user_update_role", { accessToken, userId, role });
}

export function adminUserDeactivate(accessToken: string, userId: string) {
  return invokeCommand("korvane_admin_user_deactivate", { accessToken, userId });
}

export function adminUserDelete(accessToken: string, userId: string) {
  return invokeCommand("korvane_admin_user_delete", { accessToken, userId });
}

export function adminUserSendPasswordReset(accessToken: string, userId: string) {
  return invokeCommand("korvane_admin_user_send_password_reset", { accessToken, userId });
}

export function adminInviteList(accessToken: string) {
  return invokeCommand("korvane_admin_invite_list", { accessToken });
}

export function adminInviteCreate(accessToken: string, email: string) {
  return invokeCommand("korvane_admin_invite_create", { accessToken, email });
}

export function adminInviteRevoke(accessToken: string, inviteId: string) {
  return invokeCommand("korvane_admin_invite_revoke", { accessToken, inviteId });
}

export function adminEmailSetupGet(accessToken: string) {
  return invokeCommand("korvane_admin_email_setup_get", { accessToken });
}

export type EmailSetupInput = { provider: string; senderName: string; fromAddress: string; apiKey: string };

// Every member of the setup goes along after the token (a member named accessToken would replace it).
export function adminEmailSetupSave(accessToken: string, setup: EmailSetupInput & { accessToken?: string }) {
  return invokeCommand("korvane_admin_email_setup_save", { accessToken, ...setup });
}

export function adminEmailSetupVerify(accessToken: string) {
  return invokeCommand("korvane_admin_email_setup_verify", { accessToken });
}

export function googleIntegrationStatus(accessToken: string) {
  return invokeCommand("korvane_google_integration_status", { accessToken });
}

export function integrationSettingsStatus(accessToken: string) {
  return invokeCommand("korvane_integration_settings_status", { accessToken });
}

export function googleIntegrationDisconnect(accessToken: string) {
  return invokeCommand("korvane_google_integration_disconnect", { accessToken });
}

export function microsoftIntegrationDisconnect(accessToken: string) {
  return invokeCommand("korvane_microsoft_integration_disconnect", { accessToken });
}

export function slackConfigureBotToken(accessToken: string, label: string, botToken: string) {
  return invokeCommand("korvane_slack_configure_bot_token", { accessToken, label, botToken });
}

export function mcpConnectionList(accessToken: string) {
  return invokeCommand("korvane_mcp_connection_list", { accessToken });
}

export function managedMcpAppList(accessToken: string) {
  return invokeCommand("korvane_managed_mcp_app_list", { accessToken });
}

export function managedMcpAppConnect(accessToken: string, appKey: string) {
  return invokeCommand("korvane_managed_mcp_app_connect", { accessToken, appKey });
}

export function managedGithubMcpToken(accessToken: string, token: string) {
  return invokeCommand("korvane_managed_github_mcp_token", { accessToken, token });
}

export function managedMcpAppDisconnect(accessToken: string, appKey: string) {
  return invokeCommand("korvane_managed_mcp_app_disconnect", { accessToken, appKey });
}

export function mcpConnectionCreate(accessToken: string, payload: McpConnectionRequest) {
  return invokeCommand("korvane_mcp_connection_create", { accessToken, payload });
}

export function mcpConnectionUpdate(accessToken: string, connectionId: string, payload: McpConnectionUpdateRequest) {
  return invokeCommand("korvane_mcp_connection_update", { accessToken, connectionId, payload });
}

export function mcpConnectionDelete(accessToken: string, connectionId: string) {
  return invokeCommand("korvane_mcp_connection_delete", { accessToken, connectionId });
}

// Throws at the call in the browser, where there is no desktop sign-in.
export function mcpDesktopConnect(accessToken: string, connectionId: string) {
  return invokeCommand("korvane_mcp_desktop_connect", { accessToken, connectionId });
}

export function chatProjectList(accessToken: string) {
  return invokeCommand("korvane_chat_project_list", { accessToken });
}

export function chatProjectCreate(accessToken: string, name: string) {
  return invokeCommand("korvane_chat_project_create", { accessToken, name });
}

export function chatProjectUpdate(accessToken: string, projectId: string, name: string) {
  return invokeCommand("korvane_chat_project_update", { accessToken, projectId, name });
}

export function chatProjectDelete(accessToken: string, projectId: string) {
  return invokeCommand("korvane_chat_project_delete", { accessToken, projectId });
}

// The list itself, not the record around it.
export async function chatConversationList(accessToken: string): Promise<ChatConversationSummary[]> {
  const answer = await invokeCommand("korvane_chat_conversation_list", { accessToken });
  return answer.conversations;
}

// A null project moves the conversation out of every project.
export function chatConversationMove(accessToken: string, conversationId: string, projectId: string | null) {
  return invokeCommand("korvane_chat_conversation_update", {
    accessToken,
    conversationId,
    projectId,
    setProjectId: true,
  });
}

// No project keys at all, so the project stays as it is.
export function chatConversationRename(accessToken: string, conversationId: string, title: string) {
  return invokeCommand("korvane_chat_conversation_update", { accessToken, conversationId, title });
}

export function chatConversationDelete(accessToken: string, conversationId: string) {
  return invokeCommand("korvane_chat_conversation_delete", { accessToken, conversationId });
}

export function chatConversationGet(accessToken: string, conversationId: string) {
  return invokeCommand("korvane_chat_conversation_get", { accessToken, conversationId });
}

export function chatPartialRecoveryStatus(accessToken: string, conversationId: string, turnId: string) {
  return invokeCommand("korvane_chat_partial_recovery_status", { accessToken, conversationId, turnId });
}

export function chatPartialRecover(
  accessToken: string,
  conversationId: string,
  turnId: string,
  payload: ChatPartialRecoveryRequest,
) {
  return invokeCommand("korvane_chat_partial_recover", { accessToken, conversationId, turnId, payload });
}

export function agentRunCreate(accessToken: string, task: string, scopedKorvanePath?: string | null) {
  return invokeCommand("korvane_agent_run_create", { accessToken, task, scopedKorvanePath });
}

export function agentRunGet(accessToken: string, runId: string) {
  return invokeCommand("korvane_agent_run_get", { accessToken, runId });
}

// The caller builds the whole argument object (accessToken, files, scope, destinationPath, instructions, idempotencyKey).
export function createFileDrop(args: CommandArgsOf<"korvane_create_file_drop">) {
  return invokeCommand("korvane_create_file_drop", args);
}

export function chatAttachmentUpload(accessToken: string, file: ChatAttachmentUploadFile) {
  return invokeCommand("korvane_chat_attachment_upload", { accessToken, file });
}

export function chatAttachmentDelete(accessToken: string, attachment: ChatAttachmentRef) {
  return invokeCommand("korvane_chat_attachment_delete", { accessToken, attachment });
}

export function readDroppedFiles(paths: string[]) {
  return invokeCommand("korvane_read_dropped_files", { paths });
}

export function fileDropStatus(accessToken: string, batchId: string) {
  return invokeCommand("korvane_file_drop_status", { accessToken, batchId });
}

export function knowledgeFolders(accessToken: string) {
  return invokeCommand("korvane_knowledge_folders", { accessToken });
}

// The native command requires members, so an omitted list is sent empty.
export function knowledgeFolderCreate(accessToken: string, name: string, members: KnowledgeFolderMemberInput[] = []) {
  return invokeCommand("korvane_knowledge_folder_create", { accessToken, name, members });
}

export function knowledgeFolderUpdate(accessToken: string, folderId: string, name: string) {
  return invokeCommand("korvane_knowledge_folder_update", { accessToken, folderId, name });
}

export function knowledgeFolderDelete(accessToken: string, folderId: string) {
  return invokeCommand("korvane_knowledge_folder_delete", { accessToken, folderId });
}

export function knowledgeFolderMemberUpdate(accessToken: string, folderId: string, userId: string, role: string) {
  return invokeCommand("korvane_knowledge_folder_member_update", { accessToken, folderId, userId, role });
}

export function knowledgeFolderMemberAddByEmail(accessToken: string, folderId: string, email: string, role: string) {
  return invokeCommand("korvane_knowledge_folder_member_add_by_email", { accessToken, folderId, email, role });
}

export function knowledgeFolderMemberDelete(accessToken: string, folderId: string, userId: string) {
  return invokeCommand("korvane_knowledge_folder_member_delete", { accessToken, folderId, userId });
}

export function knowledgeTree(accessToken: string, path = "~/raw", depth = 1) {
  return invokeCommand("korvane_knowledge_tree", { accessToken, path, depth });
}
