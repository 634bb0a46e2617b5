// The document commands that the documents views send.
import type * as records from "../client/records";
import type { AsServed } from "../client/records";
import {
  knowledgeDocumentToggleLiveSync,
  knowledgeDocumentUpdateContent,
  readDocumentByPath as readByPath,
} from "../client/wrappers/knowledge";
import { windowOrigin } from "../client/constants";

// A document as its views hold it: a change announced elsewhere may bring a revision of any kind, which
// the views keep as given and send back with the next save.
export type ReaderDocument = Omit<AsServed<records.Document>, "revision"> & { revision: unknown };

export type DocumentUpdateResult = AsServed<records.KnowledgeDocumentUpdateResult>;

// Whether the document's metadata turns on the live document's auto-sync.
export function liveSyncOf(document: Pick<ReaderDocument, "metadata">): boolean {
  const metadata = document.metadata;
  return typeof metadata === "object" && metadata !== null && !Array.isArray(metadata) && metadata.live_sync === true;
}

export function updateDocumentContent(
  accessToken: string,
  path: string,
  content: string,
  revision: unknown,
): Promise<DocumentUpdateResult> {
  return knowledgeDocumentUpdateContent(accessToken, path, content, revision as string, undefined, windowOrigin);
}

export function readDocumentByPath(accessToken: string, path: string): Promise<ReaderDocument> {
  return readByPath(accessToken, path);
}

export function toggleLiveSync(accessToken: string, path: string, enabled: boolean) {
  return knowledgeDocumentToggleLiveSync(accessToken, path, enabled);
}

export { windowOrigin };
