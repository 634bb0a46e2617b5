// Response records, built with every field in the order the API declares.

import { isAdmin } from "./auth.js";
import { baseName, contentTypeOf, folderRoleOf, revisionOf, treePathOf } from "./knowledge.js";
import type {
  AgentRun,
  Conversation,
  DevState,
  EmailSetup,
  FileDrop,
  FileDropFile,
  Folder,
  Invite,
  KnowledgeNode,
  McpConnection,
  Message,
  NotionConnection,
  OAuthConnection,
  Pin,
  Project,
  SlackConnection,
  User,
} from "./state.js";

export function currentUser(user: User) {
  return {
    id: user.id,
    email: user.email,
    full_name: user.fullName,
    role: user.role,
    is_active: user.isActive,
    created_at: user.createdAt,
  };
}

const ROLE_RANK: Record<User["role"], number> = { member: 0, admin: 1, super_admin: 2 };

/** An administrator manages other users of a rank no higher than their own. */
export function canManage(viewer: User, target: User): boolean {
  return isAdmin(viewer) && viewer.id !== target.id && ROLE_RANK[target.role] <= ROLE_RANK[viewer.role];
}

export function adminUser(user: User, viewer: User) {
  return {
    id: user.id,
    email: user.email,
    full_name: user.fullName,
    role: user.role,
    is_active: user.isActive,
    joined_at: user.createdAt,
    last_active_at: user.lastActiveAt,
    invited_by: user.invitedBy,
    can_manage: canManage(viewer, user),
  };
}

export function inviteStatus(invite: Invite, now: number): string {
  if (invite.usedAt) return "used";
  if (invite.revokedAt) return "revoked";
  if (Date.parse(invite.expiresAt) <= now) return "expired";
  return "pending";
}

export function adminInvite(invite: Invite, now: number) {
  return {
    id: invite.id,
    invite_key: invite.inviteKey,
    invited_email: invite.invitedEmail,
    created_by: invite.createdBy,
    created_at: invite.createdAt,
    expires_at: invite.expiresAt,
    revoked_at: invite.revokedAt,
    used_at: invite.usedAt,
    used_by: invite.usedBy,
    status: inviteStatus(invite, now),
  };
}

export function emailSetup(setup: EmailSetup) {
  return {
    configured: setup.configured,
    provider: setup.provider,
    sender_name: setup.senderName,
    from_address: setup.fromAddress,
    status: setup.status,
    last_validated_at: setup.lastValidatedAt,
    last_validation_error: setup.lastValidationError,
    has_api_key: setup.apiKey !== null,
    updated_at: setup.updatedAt,
  };
}

export function chatProject(project: Project) {
  return {
    id: project.id,
    user_id: project.userId,
    name: project.name,
    created_at: project.createdAt,
    updated_at: project.updatedAt,
  };
}

export function conversationSummary(conversation: Conversation) {
  return {
    id: conversation.id,
    project_id: conversation.projectId,
    title: conversation.title,
    created_at: conversation.createdAt,
    updated_at: conversation.updatedAt,
  };
}

export function chatMessage(message: Message) {
  return {
    id: message.id,
    conversation_id: message.conversationId,
    role: message.role,
    content: message.content,
    attachments: message.attachments,
    activities: message.activities,
    citations: message.citations,
    tool_call_summaries: message.toolCallSummaries,
    error_details: message.errorDetails,
    completion_status: message.completionStatus,
    recovery_details: message.recoveryDetails ?? null,
    generated_documents: message.generatedDocuments,
    feedback: message.feedback,
  };
}

export function chatConversation(conversation: Conversation) {
  return { ...conversationSummary(conversation), messages: conversation.messages.map(chatMessage) };
}

export function agentRun(run: AgentRun) {
  return {
    id: run.id,
    status: run.status,
    output_summary: run.outputSummary,
    error_details: run.errorDetails,
    generated_documents: run.generatedDocuments,
    events: run.events.map((event) => ({ ...event })),
  };
}

export function treeEntry(node: KnowledgeNode) {
  const path = treePathOf(node.key);
  switch (node.kind) {
    case "directory":
      return {
        name: baseName(path),
        path,
        type: "directory",
        size_bytes: null,
        updated_at: node.updatedAt,
        content_type: null,
      };
    case "document":
      return {
        name: baseName(path),
        path,
        type: "document",
        size_bytes: Buffer.byteLength(node.content, "utf8"),
        updated_at: node.updatedAt,
        content_type: contentTypeOf(path),
      };
    case "file_asset":
      return {
        name: baseName(path),
        path,
        type: "file_asset",
        size_bytes: node.bytes.length,
        updated_at: node.updatedAt,
        content_type: node.contentType,
      };
  }
}

export function document(node: Extract<KnowledgeNode, { kind: "document" }>) {
  return {
    id: node.id,
    path: treePathOf(node.key),
    title: node.title,
    content: node.content,
    revision: revisionOf(node),
    createdAt: node.createdAt,
    updatedAt: node.updatedAt,
    metadata: node.metadata,
  };
}

export function knowledgeFolder(state: DevState, folder: Folder, viewer: User) {
  return {
    id: folder.id,
    name: folder.name,
    code: folder.code,
    path: folder.code,
    role: folderRoleOf(folder, viewer.id) ?? "reader",
    status: folder.trashedAt ? "trashed" : "active",
    korvaneProjectId: folder.projectId,
    korvaneStoragePrefix: `folders/${folder.code}/`,
    trashedAt: folder.trashedAt,
    purgeAfter: folder.purgeAfter,
    members: folder.members.map((member) => ({
      userId: member.userId,
      email: state.users.get(member.userId)?.email ?? null,
      role: member.role,
    })),
  };
}

export function fileDropFile(file: FileDropFile) {
  return {
    id: file.id,
    filename: file.filename,
    original_filename: file.filename,
    name: file.filename,
    status: file.status,
    path: file.path,
    raw_path: file.rawPath,
    error: file.error,
    error_message: file.error,
    error_code: file.errorCode,
    size_bytes: file.bytes.length,
    content_type: file.contentType,
  };
}

export function fileDropBatch(batch: FileDrop) {
  return {
    batch_id: batch.batchId,
    status: batch.status,
    scope: batch.scope,
    destination_path: batch.destinationPath,
    files: batch.files.map(fileDropFile),
    created_at: batch.createdAt,
    updated_at: batch.updatedAt,
  };
}

export function pinnedApplication(pin: Pin) {
  return {
    id: pin.id,
    document_id: pin.documentId,
    path: pin.path,
    title: pin.title,
    icon: pin.icon,
    position: pin.position,
    created_at: pin.createdAt,
    updated_at: pin.updatedAt,
  };
}

/** Header and environment values never leave the server; only their names do. */
export function mcpConnection(connection: McpConnection) {
  return {
    id: connection.id,
    app_key: connection.appKey,
    label: connection.label,
    transport: connection.transport,
    url: connection.url,
    command: connection.command,
    args: connection.args,
    cwd: connection.cwd,
    bearer_token_env_var: connection.bearerTokenEnvVar,
    header_env: connection.headerEnv,
    env_passthrough: connection.envPassthrough,
    enabled: connection.enabled,
    has_headers: connection.headers !== null && Object.keys(connection.headers).length > 0,
    has_env: connection.env !== null && Object.keys(connection.env).length > 0,
    header_keys: connection.headers ? Object.keys(connection.headers) : null,
    env_keys: connection.env ? Object.keys(connection.env) : null,
    auth_required: connection.authRequired,
    last_error: connection.lastError,
    created_at: connection.createdAt,
    updated_at: connection.updatedAt,
  };
}

export function oauthStatus(provider: "google" | "microsoft", connection: OAuthConnection | null) {
  return {
    connected: connection !== null,
    provider,
    email: connection?.email ?? null,
    scopes: connection?.scopes ?? [],
    has_refresh_token: connection !== null,
    connected_at: connection?.connectedAt ?? null,
    updated_at: connection?.updatedAt ?? null,
  };
}

export function notionStatus(connection: NotionConnection | null) {
  return {
    configured: connection !== null,
    id: connection?.id ?? null,
    credential_scope: connection?.credentialScope ?? null,
    label: connection?.label ?? null,
    status: connection?.status ?? null,
    last_validated_at: connection?.lastValidatedAt ?? null,
    last_validation_error: null,
    created_at: connection?.createdAt ?? null,
    updated_at: connection?.updatedAt ?? null,
  };
}

export function slackStatus(connection: SlackConnection | null) {
  return {
    configured: connection !== null,
    id: connection?.id ?? null,
    label: connection?.label ?? null,
    status: connection?.status ?? null,
    team_id: connection?.teamId ?? null,
    team_name: connection?.teamName ?? null,
    bot_user_id: connection?.botUserId ?? null,
    last_validated_at: connection?.lastValidatedAt ?? null,
    last_validation_error: null,
    created_at: connection?.createdAt ?? null,
    updated_at: connection?.updatedAt ?? null,
  };
}
