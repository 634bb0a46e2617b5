// The file browser at /files: the file areas on the left, the opened document or file on the right.
import { Download, Printer } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { formatErrorMessage } from "../shared/errorMessage";
import { isHtmlDocument } from "../documents";
import { useAppOutletContext } from "../shared/appOutletContext";
import { usePersistedPaneWidth } from "../shared/usePersistedPaneWidth";
import { useSession } from "../shared/useSession";
import { assetKindOf, lastPathSegment } from "./documentPaths";
import { DocumentReaderContent } from "./DocumentReaderContent";
import { FileAreaSidebar } from "./FileAreaSidebar";
import {
  clampTreeWidth,
  fileBrowserOwner,
  readScrollTop,
  readSelection,
  storeScrollTop,
  treeScrollKey,
  treeWidthForClientX,
  documentScrollKey,
} from "./fileBrowserStorage";
import { useAssetDownload } from "./useAssetDownload";
import { useDocumentPrint } from "./useDocumentPrint";
import { useDocumentSave } from "./useDocumentSave";
import { useFilePreview } from "./useFilePreview";
import { eventSourceFor } from "./knowledgeRecords";
import "./knowledge.css";

export function FileBrowserPage() {
  const { accessToken, knowledgeEvent } = useAppOutletContext();
  // The open file and the scroll positions are kept for the signed-in user on this server only.
  const storageOwner = useSession(fileBrowserOwner);
  const { preview, actionError, setActionError, open, updateDocument } = useFilePreview(
    accessToken,
    knowledgeEvent,
    storageOwner,
  );
  const hostRef = useRef<HTMLDivElement>(null);
  const treeRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const [htmlToolbarHost, setHtmlToolbarHost] = useState<HTMLElement | null>(null);
  const documentPrint = useDocumentPrint();
  const downloadAsset = useAssetDownload(accessToken);
  const saveDocument = useDocumentSave(setActionError);
  const pane = usePersistedPaneWidth({
    cssVariable: "--file-browser-tree-width",
    defaultValue: 320,
    getValueForClientX: (x) => treeWidthForClientX(x, window.innerWidth),
    hostRef,
    normalizeValue: clampTreeWidth,
    storageKey: "korvane.fileBrowser.treeWidth.v1",
  });

  useEffect(() => {
    const top = readScrollTop(storageOwner, treeScrollKey);
    if (treeRef.current && top) treeRef.current.scrollTop = top;
  }, [storageOwner]);

  const readyPath = preview.status === "ready" ? preview.document.path : null;
  useEffect(() => {
    if (!readyPath) return;
    const frame = requestAnimationFrame(() => {
      const top = readScrollTop(storageOwner, documentScrollKey);
      if (bodyRef.current && top) bodyRef.current.scrollTop = top;
    });
    return () => cancelAnimationFrame(frame);
  }, [readyPath, storageOwner]);

  const activePath =
    preview.status === "ready"
      ? preview.document.path
      : preview.status === "empty"
        ? (readSelection(storageOwner)?.path ?? null)
        : preview.path;

  const openText = (text: string) => void open(text);

  let header = null;
  let body;
  if (preview.status === "empty") {
    body = (
      <div className="file-browser-empty">
        <h2>Select a file</h2>
        <p>Open a document from the file browser.</p>
      </div>
    );
  } else if (preview.status === "loading") {
    body = <p className="document-reader-status">{`Loading ${preview.path}...`}</p>;
  } else if (preview.status === "error") {
    body = (
      <div className="file-browser-empty">
        <h2>Unable to open file</h2>
        <p role="alert">{preview.error}</p>
      </div>
    );
  } else if (preview.status === "asset") {
    const asset = preview;
    header = (
      <PreviewHeader
        title={asset.title}
        path={asset.path}
        onDownload={() => downloadAsset(asset)}
        onError={setActionError}
      />
    );
    body = (
      <div className="file-browser-document-body file-browser-asset" ref={bodyRef}>
        <DocumentReaderContent
          accessToken={accessToken}
          kind={assetKindOf(asset.contentType) ?? "other"}
          document={null}
          asset={asset}
          lastKnowledgeEventSource={null}
          onOpenDocument={openText}
          onOpenWikiTarget={openText}
          onRemoteUpdate={() => {}}
        />
      </div>
    );
  } else {
    const document = preview.document;
    const html = isHtmlDocument(document);
    const title = document.title || lastPathSegment(document.path);
    header = (
      <PreviewHeader
        title={title}
        path={document.path}
        toolbarHost={
          html ? (
            <div
              className="document-reader-toolbar-host"
              aria-label="HTML document controls"
              ref={setHtmlToolbarHost}
            />
          ) : null
        }
        onPrint={() => documentPrint.print(document, title)}
        onDownload={() => saveDocument(document, title)}
        onError={setActionError}
      />
    );
    body = (
      <div
        className={html ? "file-browser-document-body file-browser-document-body--html" : "file-browser-document-body"}
        ref={bodyRef}
        onScroll={(event) => storeScrollTop(storageOwner, documentScrollKey, event.currentTarget.scrollTop)}
      >
        <DocumentReaderContent
          accessToken={accessToken}
          kind="document"
          document={document}
          markdownWrapperClassName="file-browser-markdown"
          markdownPrintRef={documentPrint.markdownRef}
          toolbarHosts={{ htmlToolbarHost: html ? htmlToolbarHost : null, slideToolbarHost: null }}
          onHtmlPrintReady={documentPrint.onHtmlPrintReady}
          onSlidePrintReady={documentPrint.onSlidePrintReady}
          lastKnowledgeEventSource={eventSourceFor(knowledgeEvent, document.path)}
          onOpenDocument={openText}
          onOpenWikiTarget={openText}
          onRemoteUpdate={(content, revision) => updateDocument(document.path, content, revision)}
        />
      </div>
    );
  }

  const classes = pane.isResizing ? "file-browser-page file-browser-page--resizing" : "file-browser-page";
  return (
    <div
      ref={hostRef}
      className={classes}
      style={{ "--file-browser-tree-width": `${pane.value}px` } as React.CSSProperties}
    >
      <div
        className="file-browser-tree"
        aria-label="File browser folders"
        ref={treeRef}
        onScroll={(event) => storeScrollTop(storageOwner, treeScrollKey, event.currentTarget.scrollTop)}
      >
        <FileAreaSidebar
          accessToken={accessToken}
          activePath={activePath}
          knowledgeEvent={knowledgeEvent}
          onOpenDocument={(path, hint) => void open(path, hint)}
        />
      </div>
      <button
        type="button"
        className="file-browser-divider"
        aria-label="Resize file browser sidebar"
        onPointerDown={pane.startResize}
      />
      <section className="file-browser-preview" aria-label="Document preview">
        {header}
        {actionError ? (
          <p className="error-banner" role="alert">
            {actionError}
          </p>
        ) : null}
        {body}
      </section>
    </div>
  );
}

function PreviewHeader(props: {
  title: string;
  path: string;
  toolbarHost?: React.ReactNode;
  onPrint?: () => Promise<void>;
  onDownload: () => Promise<void>;
  onError: (message: string) => void;
}) {
  const run = (action: () => Promise<void>) => {
    props.onError("");
    action().catch((error: unknown) => props.onError(formatErrorMessage(error)));
  };
  return (
    <header className="file-browser-preview-header">
      <div className="file-browser-preview-heading">
        <h2>{props.title}</h2>
        <p className="document-reader-path">{props.path}</p>
      </div>
      {props.toolbarHost}
      <div className="file-browser-preview-actions">
        {props.onPrint ? (
          <button type="button" className="secondary-button" onClick={() => run(props.onPrint!)}>
            <Printer size={15} aria-hidden="true" />
            Print page
          </button>
        ) : null}
        <button type="button" className="secondary-button" onClick={() => run(props.onDownload)}>
          <Download size={15} aria-hidden="true" />
          Download file
        </button>
      </div>
    </header>
  );
}
