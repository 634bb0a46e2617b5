// The documents area as other floors see it: pinned applications (their store follows the signed-in
// instance), saving documents, their views and message Markdown.
export { PinnedAppIcon } from "./PinnedAppIcon";
export { PinnedApplicationView } from "./PinnedApplicationView";
export {
  backfillPinnedApplications,
  pinnedApplicationsChangedEvent,
  setPinnedApplicationsInstance,
  unpinApplication,
  type PinnedApplication,
} from "./pinnedApplications";
export { isHtmlDocument, saveDocumentAs, saveFileName, type SavableDocument } from "./saveDocument";
export { usePinnedApplications } from "./usePinnedApplications";
export { MessageMarkdown, type CitationSource, type MessageMarkdownProps } from "./markdown/MessageMarkdown";
export { MermaidDiagram } from "./markdown/MermaidDiagram";
export { MermaidViewer } from "./markdown/MermaidViewer";
export { useDocumentTheme } from "./markdown/useDocumentTheme";
export { stripFrontMatter } from "./markdown/markdownText";
