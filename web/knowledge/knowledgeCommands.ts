// The knowledge area's own commands: a document read typed as the area reads it, and the opener.
import { readDocumentByPath as readByPath } from "../client/wrappers/knowledge";
import { isDesktopRuntime } from "../client/runtime";
import { openUrl } from "../client/shellBridge";
import type { KnowledgeDocument } from "./knowledgeRecords";

export async function readDocumentByPath(accessToken: string, path: string): Promise<KnowledgeDocument> {
  return (await readByPath(accessToken, path)) as unknown as KnowledgeDocument;
}

// The system browser in the desktop (its opener keeps its own allow-list), a new tab elsewhere.
export async function openOutsideAddress(url: string): Promise<void> {
  if (isDesktopRuntime()) {
    await openUrl(url);
    return;
  }
  window.open(url, "_blank", "noopener,noreferrer");
}
