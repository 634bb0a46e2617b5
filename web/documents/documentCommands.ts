// The document commands that the documents views send.
import {
  knowledgeDocumentToggleLiveSync,
  knowledgeDocumentUpdateContent,
  readDocumentByPath as readByPath,
} from "../client/wrappers/knowledge";
import { windowOrigin } from "../client/constants";

export type ReaderDocument = {
  id?: string | null;
  path: string;
  title?: string | null;
  content: string;
  revision: unknown;
  metadata?: { live_sync?: boolean | null } & Record<string, unknown>;
} & Record<string, unknown>;

export type DocumentUpdateResult = { revision: unknown } & Record<string, unknown>;

export async function updateDocumentContent(accessToken: string, path: string, content: string, revision: unknown) {
  const result = await knowledgeDocumentUpdateContent(
    accessToken,
    path,
    content,
    revision as string,
    undefined,
    windowOrigin,
  );
  return result as unknown as DocumentUpdateResult;
}

// The record as served, read as the document views read it (live_sync in its metadata, a revision kept as given).
export async function readDocumentByPath(accessToken: string, path: string) {
  return (await readByPath(accessToken, path)) as unknown as ReaderDocument;
}

export function toggleLiveSync(accessToken: string, path: string, enabled: boolean) {
  return knowledgeDocumentToggleLiveSync(accessToken, path, enabled);
}

export { windowOrigin };
