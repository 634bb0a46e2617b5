// The document opener as the page uses it: one reader store for the page, fed by the shared session
// (access token, active chat key, latest knowledge event) and reporting through it.
import { useEffect } from "react";
import { fileAssetContentFetch } from "../client/directRequests";
import { isDesktopRuntime } from "../client/runtime";
import { windowOrigin } from "../client/constants";
import { knowledgeTree } from "../client/wrappers/knowledge";
import { formatErrorMessage } from "../shared/errorMessage";
import { getAccessToken, onSessionEnd, requireLogin, sessionStore, setAppError } from "../shared/session";
import { showOpenFailure } from "../shared/shellStore";
import { useStore } from "../shared/useStore";
import { DocumentReaderStore, type DocumentReaderDependencies, type DocumentReaderState } from "./documentReaderStore";
import { readDocumentByPath } from "../client/wrappers/knowledge";
import { openOutsideAddress } from "./knowledgeCommands";

export { closedDocumentReader, type DocumentReaderState } from "./documentReaderStore";

export const pageReaderDependencies: DocumentReaderDependencies = {
  readDocument: readDocumentByPath,
  listTree: (accessToken, path) => knowledgeTree(accessToken, path, 1),
  fetchAsset: fileAssetContentFetch,
  openOutside: openOutsideAddress,
  createObjectUrl: (blob) => URL.createObjectURL(blob),
  revokeObjectUrl: (url) => URL.revokeObjectURL(url),
  formatError: formatErrorMessage,
  windowOrigin,
  isDesktop: isDesktopRuntime,
  warn: (message, error) => console.warn(message, error),
};

export const documentReaderStore = new DocumentReaderStore(pageReaderDependencies);
documentReaderStore.setContext({
  get accessToken() {
    return getAccessToken();
  },
  get activeChatKey() {
    return sessionStore.getSnapshot().activeChatKey;
  },
  setAppError,
  showOpenFailure,
  requireLogin,
});
// The session's end takes every reader with it: those kept per chat, then the one on screen.
onSessionEnd(() => {
  documentReaderStore.clearStoredDocumentReaders();
  documentReaderStore.resetDocumentReader();
});

const wholeReader = (reader: DocumentReaderState) => reader;

export function useDocumentReader() {
  const store = documentReaderStore;
  const documentReader: DocumentReaderState = useStore(store.reader, wholeReader);

  // Open documents follow the latest knowledge event while a reader is on screen.
  useEffect(() => {
    store.handleKnowledgeEvent(sessionStore.getSnapshot().knowledgeEvent);
    return sessionStore.subscribe(() => store.handleKnowledgeEvent(sessionStore.getSnapshot().knowledgeEvent));
  }, [store]);

  return {
    documentReader,
    openSource: store.openSource,
    openKorvanePath: store.openKorvanePath,
    openDocumentPath: store.openDocumentPath,
    openWikiTarget: store.openWikiTarget,
    refreshOpenDocumentPath: store.refreshOpenDocumentPath,
    updateOpenDocumentContent: store.updateOpenDocumentContent,
    resetDocumentReader: store.resetDocumentReader,
    updateStoredDocumentReader: store.updateStoredDocumentReader,
    deleteStoredDocumentReader: store.deleteStoredDocumentReader,
    clearStoredDocumentReaders: store.clearStoredDocumentReaders,
    switchDocumentReaderToChat: store.switchDocumentReaderToChat,
    setDocumentReader: store.setDocumentReader,
  };
}

export type DocumentReaderHook = ReturnType<typeof useDocumentReader>;
