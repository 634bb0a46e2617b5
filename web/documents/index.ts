// The documents area as other floors see it: message Markdown, live documents, slide decks, printing,
// saving, and pinned applications (their store follows the signed-in instance).
export { MessageMarkdown, type CitationSource, type MessageMarkdownProps } from "./markdown/MessageMarkdown";
export { MermaidDiagram } from "./markdown/MermaidDiagram";
export { MermaidViewer } from "./markdown/MermaidViewer";
export { useDocumentTheme } from "./markdown/useDocumentTheme";
export { stripFrontMatter } from "./markdown/markdownText";
export { isHtmlDocument, saveDocumentAs, saveFileName, type SavableDocument } from "./saveDocument";
export { buildPrintPage, escapeHtml } from "./print/printPage";
export { printDocument, printElement, printHtmlDocument } from "./print/printDocument";
export { LiveHtmlDocument, type LiveHtmlDocumentProps } from "./live/LiveHtmlDocument";
export type { ReaderDocument } from "./documentCommands";
export { SlideDocument, type SlideDocumentProps } from "./slides/SlideDocument";
export { SlideFrame } from "./slides/SlideFrame";
export { isSlideDeckDocument, parseDeckFrontMatter } from "./slides/deckFrontMatter";
export { buildDeckHtml } from "./slides/deckHtml";
export { PinnedAppIcon } from "./PinnedAppIcon";
export { PinnedApplicationView } from "./PinnedApplicationView";
export {
  backfillPinnedApplications,
  pinApplication,
  refreshPinnedApplications,
  setPinnedApplicationsInstance,
  unpinApplication,
  type PinnedApplication,
} from "./pinnedApplicationsStore";
export { usePinnedApplications } from "./usePinnedApplications";
export { usePinnedApplicationsInstance } from "./usePinnedApplicationsInstance";
