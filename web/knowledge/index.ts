// The knowledge area as other floors see it: the document reader, the file pages and the knowledge
// events. The latest knowledge event itself sits in the shared session (knowledgeEvent), written by
// the session's live channels (auth/) while the channel is open; the active chat key (which keys the
// per-chat reader) sits there too, written by the chat controller.
export { DocumentReaderPanel } from "./DocumentReaderPanel";
export { FileBrowserPage } from "./FileBrowserPage";
export { FileDropPage } from "./FileDropPage";
export { isWebAddress } from "./documentPaths";
export { closedDocumentReader, documentReaderStore, useDocumentReader } from "./useDocumentReader";
export type { DocumentReaderHook, DocumentReaderState } from "./useDocumentReader";
export { openKnowledgeEventSocket } from "./knowledgeEvents";
export { useDownloadFailures } from "./useDownloadFailures";
