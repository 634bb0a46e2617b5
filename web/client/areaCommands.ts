// Typed wrappers of the commands the areas that own them call (window state, secure storage,
// documents, pinned applications, printing, saving, speech, desktop connects): named after the
// command in camel case without the product prefix, positional parameters in the table's key order.
import { invokeCommand } from "./invoke";
import type { ChatAttachmentRef, JsonValue, PrintDocumentRequest, SaveTextFileRequest } from "./records";

export function restoreMainWindowState() {
  return invokeCommand("korvane_restore_main_window_state");
}

export function saveMainWindowState() {
  return invokeCommand("korvane_save_main_window_state");
}

export function setMainWindowStatePersistence(enabled: boolean) {
  return invokeCommand("korvane_set_main_window_state_persistence", { enabled });
}

export function health() {
  return invokeCommand("korvane_health");
}

export function authStoreRefreshToken(refreshToken: string) {
  return invokeCommand("korvane_auth_store_refresh_token", { refreshToken });
}

export function authReadRefreshToken() {
  return invokeCommand("korvane_auth_read_refresh_token");
}

export function authClearRefreshToken() {
  return invokeCommand("korvane_auth_clear_refresh_token");
}

export function chatConversationCreate(
  accessToken: string,
  message: string,
  title?: string | null,
  attachments?: ChatAttachmentRef[] | null,
  projectId?: string | null,
  scopedKorvanePath?: string | null,
) {
  return invokeCommand("korvane_chat_conversation_create", {
    accessToken,
    message,
    title,
    attachments,
    projectId,
    scopedKorvanePath,
  });
}

export function chatMessageAppend(
  accessToken: string,
  conversationId: string,
  message: string,
  attachments?: ChatAttachmentRef[] | null,
) {
  return invokeCommand("korvane_chat_message_append", { accessToken, conversationId, message, attachments });
}

export function readDocumentByPath(accessToken: string, path: string) {
  return invokeCommand("korvane_read_document_by_path", { accessToken, path });
}

export function knowledgeDocumentUpdateContent(
  accessToken: string,
  path: string,
  content: string,
  revision: string,
  metadata?: JsonValue | null,
  origin?: string | null,
) {
  return invokeCommand("korvane_knowledge_document_update_content", {
    accessToken,
    path,
    content,
    revision,
    metadata,
    origin,
  });
}

export function knowledgeDocumentToggleLiveSync(accessToken: string, path: string, enabled: boolean) {
  return invokeCommand("korvane_knowledge_document_toggle_live_sync", { accessToken, path, enabled });
}

export function knowledgeDocumentBrainHandoff(accessToken: string, path: string, syncRootHtml?: string | null) {
  return invokeCommand("korvane_knowledge_document_brain_handoff", { accessToken, path, syncRootHtml });
}

export function pinnedAppsList(accessToken: string) {
  return invokeCommand("korvane_pinned_apps_list", { accessToken });
}

export function pinnedAppsUpsert(
  accessToken: string,
  documentId: string | null | undefined,
  path: string,
  title: string,
  icon: string,
  position?: number | null,
) {
  return invokeCommand("korvane_pinned_apps_upsert", { accessToken, documentId, path, title, icon, position });
}

export function pinnedAppsDelete(accessToken: string, id: string) {
  return invokeCommand("korvane_pinned_apps_delete", { accessToken, id });
}

export function printDocument(request: PrintDocumentRequest) {
  return invokeCommand("korvane_print_document", { request });
}

export function saveTextFile(request: SaveTextFileRequest) {
  return invokeCommand("korvane_save_text_file", { request });
}

export function googleIntegrationDesktopConnect(accessToken: string) {
  return invokeCommand("korvane_google_integration_desktop_connect", { accessToken });
}

export function microsoftIntegrationStatus(accessToken: string) {
  return invokeCommand("korvane_microsoft_integration_status", { accessToken });
}

export function microsoftIntegrationDesktopConnect(accessToken: string) {
  return invokeCommand("korvane_microsoft_integration_desktop_connect", { accessToken });
}

export function notionConnectionStatus(accessToken: string) {
  return invokeCommand("korvane_notion_connection_status", { accessToken });
}

export function notionConfigureToken(accessToken: string, label: string, notionToken: string) {
  return invokeCommand("korvane_notion_configure_token", { accessToken, label, notionToken });
}

export function notionDisconnect(accessToken: string) {
  return invokeCommand("korvane_notion_disconnect", { accessToken });
}

export function notionPersonalConnectionStatus(accessToken: string) {
  return invokeCommand("korvane_notion_personal_connection_status", { accessToken });
}

export function notionConfigurePersonalToken(accessToken: string, label: string, notionToken: string) {
  return invokeCommand("korvane_notion_configure_personal_token", { accessToken, label, notionToken });
}

export function notionPersonalDisconnect(accessToken: string) {
  return invokeCommand("korvane_notion_personal_disconnect", { accessToken });
}

export function slackConnectionStatus(accessToken: string) {
  return invokeCommand("korvane_slack_connection_status", { accessToken });
}

export function speechListModels() {
  return invokeCommand("speech_list_models");
}

export function speechDownloadModel(modelId: string) {
  return invokeCommand("speech_download_model", { modelId });
}

export function speechDeleteModel(modelId: string) {
  return invokeCommand("speech_delete_model", { modelId });
}

export function speechSetSelectedModel(modelId: string) {
  return invokeCommand("speech_set_selected_model", { modelId });
}

export function speechPreload() {
  return invokeCommand("speech_preload");
}

export function speechListInputDevices() {
  return invokeCommand("speech_list_input_devices");
}

export function speechSetInputDevice(deviceId?: string | null) {
  return invokeCommand("speech_set_input_device", { deviceId });
}

export function speechStartRecording() {
  return invokeCommand("speech_start_recording");
}

export function speechStopRecording() {
  return invokeCommand("speech_stop_recording");
}

export function speechCancel() {
  return invokeCommand("speech_cancel");
}

export function speechGetState() {
  return invokeCommand("speech_get_state");
}
