// Minimal document reader hook: a reader that stays closed. The knowledge subsystem's hook replaces it.
import { useCallback, useState } from "react";

export type DocumentReaderState = {
  status: "closed" | "loading" | "ready" | "error";
  view?: "document" | "folder" | "asset";
  path: string | null;
  target: string | null;
  title?: string | null;
  document: unknown;
  error: string;
  objectUrl?: string | null;
  contentType?: string | null;
};

export const closedDocumentReader: DocumentReaderState = {
  status: "closed",
  path: null,
  target: null,
  document: null,
  error: "",
};

export type DocumentReaderHook = {
  documentReader: DocumentReaderState;
  openSource: (source: unknown) => void;
  openKorvanePath: (path: string) => void;
  openDocumentPath: (path: string) => void;
  openWikiTarget: (target: string, basePath?: string) => void;
  updateOpenDocumentContent: (path: string, content: string, revision: unknown) => void;
  resetDocumentReader: () => void;
  updateStoredDocumentReader: (...args: unknown[]) => void;
  deleteStoredDocumentReader: (...args: unknown[]) => void;
  clearStoredDocumentReaders: () => void;
  switchDocumentReaderToChat: (...args: unknown[]) => void;
};

const nothing = () => {};

// The access token, the latest knowledge event, the active chat key, the page error and requireLogin
// are the shared session's.
export const useDocumentReader: () => DocumentReaderHook = () => {
  const [documentReader, setDocumentReader] = useState<DocumentReaderState>(closedDocumentReader);
  const resetDocumentReader = useCallback(() => setDocumentReader(closedDocumentReader), []);
  return {
    documentReader,
    openSource: nothing,
    openKorvanePath: nothing,
    openDocumentPath: nothing,
    openWikiTarget: nothing,
    updateOpenDocumentContent: nothing,
    resetDocumentReader,
    updateStoredDocumentReader: nothing,
    deleteStoredDocumentReader: nothing,
    clearStoredDocumentReaders: nothing,
    switchDocumentReaderToChat: nothing,
  };
};
