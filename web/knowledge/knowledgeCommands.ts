// The knowledge commands the reader and the file pages send, typed for them.
import { invokeCommand } from "../client/invoke";
import { isDesktopRuntime } from "../client/runtime";
import { openUrl } from "../client/shellBridge";
import type { KnowledgeDocument } from "./knowledgeRecords";

export async function readDocumentByPath(accessToken: string, path: string): Promise<KnowledgeDocument> {
  return (await invokeCommand("korvane_read_document_by_path", { accessToken, path })) as KnowledgeDocument;
}

// The system browser in the desktop (its opener keeps its own allow-list), a new tab elsewhere.
export async function openOutsideAddress(url: string): Promise<void> {
  if (isDesktopRuntime()) {
    await openUrl(url);
    return;
  }
  window.open(url, "_blank", "noopener,noreferrer");
}

// The commands and helpers the knowledge views use, reached through this module.
export { fileAssetContentFetch } from "../client/directRequests";
export { downloadWithAuth } from "../client/download";
export { encodePathSegments } from "../client/paths";
export {
  adminUserList,
  createFileDrop,
  fileDropStatus,
  knowledgeFolderCreate,
  knowledgeFolderDelete,
  knowledgeFolderMemberAddByEmail,
  knowledgeFolderMemberDelete,
  knowledgeFolderMemberUpdate,
  knowledgeFolders,
  knowledgeFolderUpdate,
  knowledgeTree,
} from "../client/service";
export { formatErrorMessage } from "../shared/errorMessage";
