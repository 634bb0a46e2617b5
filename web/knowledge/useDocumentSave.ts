// "Download" of an open document: the native save dialog in the desktop, a file download in the browser.
import { saveDocumentAs, type SavableDocument } from "../documents";

export function useDocumentSave(): (document: SavableDocument, title: string) => Promise<void> {
  return saveDocumentAs;
}
