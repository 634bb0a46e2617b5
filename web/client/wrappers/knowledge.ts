// Typed wrappers of the knowledge commands: folders, members, the tree and the documents.
import { invokeCommand } from "../invoke";
import type { AsServed, Document, JsonValue, KnowledgeFolderMemberInput } from "../records";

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

// Outside the desktop the server's body leaves unset fields out, so the record is read as served.
export function readDocumentByPath(accessToken: string, path: string): Promise<AsServed<Document>> {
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
