// The document commands that the documents views send.
import { invokeCommand } from "../client/invoke";
import { windowOrigin } from "../client/constants";

export type ReaderDocument = {
  id?: string | null;
  path: string;
  title?: string | null;
  content: string;
  revision: unknown;
  metadata?: { live_sync?: boolean | null } & Record<string, unknown>;
} & Record<string, unknown>;

export function updateDocumentContent(accessToken: string, path: string, content: string, revision: unknown) {
  return invokeCommand<{ revision: unknown } & Record<string, unknown>>("korvane_knowledge_document_update_content", {
    accessToken,
    path,
    content,
    revision,
    origin: windowOrigin,
  });
}

export function readDocumentByPath(accessToken: string, path: string) {
  return invokeCommand<ReaderDocument>("korvane_read_document_by_path", { accessToken, path });
}

export function toggleLiveSync(accessToken: string, path: string, enabled: boolean) {
  return invokeCommand("korvane_knowledge_document_toggle_live_sync", { accessToken, path, enabled });
}

export { windowOrigin };
