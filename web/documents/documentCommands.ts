// The document commands that the documents views send.
import type * as records from "../client/records";
import type { AsServed } from "../client/records";
import { knowledgeDocumentUpdateContent } from "../client/wrappers/knowledge";
import { windowOrigin } from "../client/constants";

export type ReaderDocument = AsServed<records.Document>;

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
  revision: string,
): Promise<DocumentUpdateResult> {
  // The window's own saves carry its origin, so that their echoes are told from changes made elsewhere.
  return knowledgeDocumentUpdateContent(accessToken, path, content, revision, undefined, windowOrigin);
}
