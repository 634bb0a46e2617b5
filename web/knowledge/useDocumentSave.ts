// "Download" of an open document: the native save dialog in the desktop, a file download in the browser.
// A failure is reported as its text; the report is cleared when the download starts.
import { useCallback } from "react";
import { formatErrorMessage } from "../shared/errorMessage";
import { saveDocumentAs, type SavableDocument } from "../documents";

export function useDocumentSave(
  onError: (message: string) => void,
): (document: SavableDocument, title: string) => Promise<void> {
  return useCallback(
    async (document: SavableDocument, title: string) => {
      onError("");
      try {
        await saveDocumentAs(document, title);
      } catch (error) {
        onError(formatErrorMessage(error));
      }
    },
    [onError],
  );
}
