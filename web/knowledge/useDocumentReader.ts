// The document opener hook: one reader store per page root, fed the session's token, chat and events.
import { useEffect, useLayoutEffect, useState, useSyncExternalStore, type MutableRefObject } from "react";
import { fileAssetContentFetch } from "../client/directRequests";
import { isDesktopRuntime } from "../client/runtime";
import { windowOrigin } from "../client/constants";
import { knowledgeTree } from "../client/service";
import { formatErrorMessage } from "../auth/authSessionStore";
import { DocumentReaderStore, type DocumentReaderDependencies, type DocumentReaderState } from "./documentReaderStore";
import { openOutsideAddress, readDocumentByPath } from "./knowledgeCommands";
import type { KnowledgeEvent } from "./knowledgeEvent";

export { closedDocumentReader, type DocumentReaderState } from "./documentReaderStore";

export type DocumentReaderOptions = {
  accessToken: string | null;
  activeChatKeyRef: MutableRefObject<string | null>;
  knowledgeEvent: KnowledgeEvent | null;
  setAppError: (message: string) => void;
  requireLogin: (message: string) => void;
};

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

export function useDocumentReader(options: DocumentReaderOptions, dependencies: DocumentReaderDependencies = pageReaderDependencies) {
  const [store] = useState(() => new DocumentReaderStore(dependencies));
  const documentReader: DocumentReaderState = useSyncExternalStore(store.subscribe, store.getSnapshot);

  // The store reads the chat key through the shared cell at the time of each change.
  const { accessToken, activeChatKeyRef, setAppError, requireLogin, knowledgeEvent } = options;
  useLayoutEffect(() => {
    store.setContext({
      accessToken,
      get activeChatKey() {
        return activeChatKeyRef.current;
      },
      setAppError,
      requireLogin,
    });
  });

  useEffect(() => {
    store.handleKnowledgeEvent(knowledgeEvent);
  }, [store, knowledgeEvent]);

  useEffect(() => () => store.dispose(), [store]);

  return {
    documentReader,
    documentReaderRequestRef: { get current() { return store.requestCounter; } },
    documentReadersByChatKeyRef: { get current() { return store.storedReaders; } },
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
