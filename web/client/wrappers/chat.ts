// Typed wrappers of the chat commands: projects, conversations, recovery, agent runs, attachments.
import { invokeCommand } from "../invoke";
import type {
  ChatAttachmentRef,
  ChatAttachmentUploadFile,
  ChatConversationSummary,
  ChatPartialRecoveryRequest,
} from "../records";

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

export function chatAttachmentUpload(accessToken: string, file: ChatAttachmentUploadFile) {
  return invokeCommand("korvane_chat_attachment_upload", { accessToken, file });
}

export function chatAttachmentDelete(accessToken: string, attachment: ChatAttachmentRef) {
  return invokeCommand("korvane_chat_attachment_delete", { accessToken, attachment });
}
