// What other areas use of the documents area.
export { MessageMarkdown, type CitationSource, type MessageMarkdownProps } from "./markdown/MessageMarkdown";
export { MermaidDiagram } from "./markdown/MermaidDiagram";
export { MermaidViewer } from "./markdown/MermaidViewer";
export { useDocumentTheme } from "./markdown/useDocumentTheme";
export { stripFrontMatter } from "./markdown/markdownText";
export { isHtmlDocument, saveDocumentAs, saveFileName, type SavableDocument } from "./saveDocument";
