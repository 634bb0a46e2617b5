// The knowledge commands the reader and the file pages send, typed for them.
import { invokeCommand } from "../client/invoke";
import { invokeDesktop, isDesktopRuntime } from "../client/runtime";
import type { KnowledgeDocument } from "./knowledgeRecords";

export function readDocumentByPath(accessToken: string, path: string): Promise<KnowledgeDocument> {
  return invokeCommand<KnowledgeDocument>("korvane_read_document_by_path", { accessToken, path });
}

// The system browser in the desktop (its opener keeps its own allow-list), a new tab elsewhere.
export async function openOutsideAddress(url: string): Promise<void> {
  if (isDesktopRuntime()) {
    await invokeDesktop("opener|open_url", { url });
    return;
  }
  window.open(url, "_blank", "noopener,noreferrer");
}
