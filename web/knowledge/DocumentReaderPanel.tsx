// The reader beside the chat: a header with the title and actions over the reader's body.
import { Download, Maximize2, Minimize2, Printer } from "lucide-react";
import { useState, type PointerEvent as ReactPointerEvent } from "react";
import { isHtmlDocument, isSlideDeckDocument } from "../documents";
import type { WindowDragHandler } from "../shared/windowDrag";
import { formatErrorMessage } from "../shared/errorMessage";
import { assetKindOf, lastPathSegment } from "./documentPaths";
import { DocumentReaderContent, type ReaderContentKind } from "./DocumentReaderContent";
import type { DocumentReaderState, DocumentReaderView } from "./documentReaderStore";
import type { KnowledgeDocument } from "./knowledgeRecords";
import { useDocumentPrint } from "./useDocumentPrint";
import { useDocumentSave } from "./useDocumentSave";
import "./knowledge.css";

export type DocumentReaderPanelProps = {
  accessToken: string | null;
  isOpen: boolean;
  document: KnowledgeDocument | null;
  error: string;
  path: string | null;
  status: DocumentReaderState["status"];
  target: string | null;
  title: string | null;
  view: DocumentReaderView;
  objectUrl: string | null;
  contentType: string | null;
  lastKnowledgeEventSource: string | null;
  onOpenDocument: (path: string) => void;
  onOpenChatConversation: (conversationId: string) => void;
  onOpenWikiTarget: (target: string, basePath?: string) => void;
  onRemoteUpdate: (content: string, revision: unknown) => void;
  onResizeStart: (event: ReactPointerEvent) => void;
  onWindowDrag: WindowDragHandler;
};

export function readerContentKind(view: DocumentReaderView, contentType: string | null): ReaderContentKind {
  if (view === "folder") return "folder";
  if (view === "asset") return assetKindOf(contentType) ?? "other";
  return "document";
}

export function readerTitle(
  props: Pick<DocumentReaderPanelProps, "view" | "title" | "target" | "path" | "document">,
): string {
  if (props.view === "folder") return props.title || lastPathSegment(props.target ?? props.path) || "Folder";
  if (props.view === "asset") return props.title || lastPathSegment(props.path ?? props.target) || "File";
  return props.document?.title || props.title || props.target || props.path || "Source";
}

const viewLabels: Record<DocumentReaderView, { aria: string; header: string; loading: string }> = {
  folder: { aria: "Folder explorer", header: "Folder", loading: "folder" },
  asset: { aria: "File preview", header: "File", loading: "file" },
  document: { aria: "Document reader", header: "Source", loading: "document" },
};

export function DocumentReaderPanel(props: DocumentReaderPanelProps) {
  const [expanded, setExpanded] = useState(false);
  const [actionError, setActionError] = useState("");
  const [htmlToolbarHost, setHtmlToolbarHost] = useState<HTMLElement | null>(null);
  const [slideToolbarHost, setSlideToolbarHost] = useState<HTMLElement | null>(null);
  const documentPrint = useDocumentPrint();
  const saveDocument = useDocumentSave(setActionError);
  const labels = viewLabels[props.view];
  const title = readerTitle(props);
  const ready = props.status === "ready";
  const showDocumentActions = ready && props.view === "document" && props.document !== null;

  const classes = ["document-reader-sidebar"];
  if (!props.isOpen) classes.push("closed");
  if (expanded) classes.push("fullscreen");

  const isHtml = showDocumentActions && isHtmlDocument(props.document!);
  const isDeck = showDocumentActions && !isHtml && isSlideDeckDocument(props.document!);

  const print = () => {
    if (!props.document) return;
    setActionError("");
    documentPrint.print(props.document, title).catch((error: unknown) => setActionError(formatErrorMessage(error)));
  };

  const download = () => {
    if (!props.document) return;
    void saveDocument(props.document, title);
  };

  let body;
  if (props.status === "loading") body = <p className="document-reader-status">{`Loading ${labels.loading}...`}</p>;
  else if (props.status === "error")
    body = (
      <p className="document-reader-status" role="alert">
        {props.error || "Unable to open this document."}
      </p>
    );
  else if (ready)
    body = (
      <DocumentReaderContent
        accessToken={props.accessToken}
        kind={readerContentKind(props.view, props.contentType)}
        document={props.document}
        asset={
          props.view === "asset" && props.path && props.objectUrl
            ? { path: props.path, title, objectUrl: props.objectUrl, contentType: props.contentType ?? "" }
            : null
        }
        folderPath={props.view === "folder" ? props.path : null}
        lastKnowledgeEventSource={props.lastKnowledgeEventSource}
        isExpanded={expanded}
        markdownPrintRef={documentPrint.markdownRef}
        toolbarHosts={{ htmlToolbarHost, slideToolbarHost }}
        onHtmlPrintReady={documentPrint.onHtmlPrintReady}
        onSlidePrintReady={documentPrint.onSlidePrintReady}
        onOpenDocument={props.onOpenDocument}
        onOpenChatConversation={props.onOpenChatConversation}
        onOpenWikiTarget={props.onOpenWikiTarget}
        onRemoteUpdate={props.onRemoteUpdate}
      />
    );

  return (
    <aside className={classes.join(" ")} aria-label={labels.aria} aria-hidden={props.isOpen ? undefined : true}>
      {expanded ? (
        <div className="document-reader-drag-strip" data-window-drag-region="" onPointerDown={props.onWindowDrag} />
      ) : null}
      {expanded ? null : (
        <button
          type="button"
          className="document-reader-resize"
          aria-label="Resize document reader"
          onPointerDown={props.onResizeStart}
        />
      )}
      {props.isOpen ? (
        <>
          <header className="document-reader-header">
            <div className="document-reader-heading">
              <span className="document-reader-kind">{labels.header}</span>
              <h2 className="document-reader-title">{title}</h2>
              {props.target || props.path ? <p className="document-reader-path">{props.target || props.path}</p> : null}
            </div>
            {ready && isHtml ? (
              <div
                className="document-reader-toolbar-host"
                aria-label="HTML document controls"
                ref={setHtmlToolbarHost}
              />
            ) : null}
            {showDocumentActions ? (
              <div className="document-reader-actions">
                {isDeck ? (
                  <div
                    className="document-reader-toolbar-host"
                    aria-label="Slide deck controls"
                    ref={setSlideToolbarHost}
                  />
                ) : null}
                <button
                  type="button"
                  className="icon-button"
                  aria-label={expanded ? "Exit fullscreen" : "Fullscreen"}
                  title={expanded ? "Exit fullscreen" : "Fullscreen"}
                  onClick={() => setExpanded((value) => !value)}
                >
                  {expanded ? <Minimize2 size={15} aria-hidden="true" /> : <Maximize2 size={15} aria-hidden="true" />}
                </button>
                <button
                  type="button"
                  className="icon-button"
                  aria-label="Print page"
                  title="Print page"
                  onClick={print}
                >
                  <Printer size={15} aria-hidden="true" />
                </button>
                <button
                  type="button"
                  className="icon-button"
                  aria-label="Download file"
                  title="Download file"
                  onClick={download}
                >
                  <Download size={15} aria-hidden="true" />
                </button>
              </div>
            ) : null}
          </header>
          {actionError ? (
            <p className="document-reader-status" role="alert">
              {actionError}
            </p>
          ) : null}
          <div className="document-reader-body">{body}</div>
        </>
      ) : null}
    </aside>
  );
}
