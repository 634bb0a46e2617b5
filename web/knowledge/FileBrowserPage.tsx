// The file browser at /files: the file areas on the left, the opened document or file on the right.
import { Download, Printer } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { fileAssetContentFetch } from "./knowledgeCommands";
import { downloadWithAuth } from "./knowledgeCommands";
import { formatErrorMessage } from "./knowledgeCommands";
import { isHtmlDocument, saveDocumentAs } from "../documents";
import { useAppOutletContext } from "../shared/appOutletContext";
import { coalescedRefetch } from "../shared/coalescedRefetch";
import { usePersistedPaneWidth } from "../shared/usePersistedPaneWidth";
import { useSession } from "../shared/useSession";
import { assetKindOf, lastPathSegment, previewBlob } from "./documentPaths";
import { DocumentReaderContent, fileAssetContentPath } from "./DocumentReaderContent";
import { FileAreaSidebar } from "./FileAreaSidebar";
import {
  clampTreeWidth,
  fileBrowserOwner,
  readScrollTop,
  readSelection,
  storeScrollTop,
  storeSelection,
  treeScrollKey,
  treeWidthForClientX,
  documentScrollKey,
} from "./fileBrowserStorage";
import { readDocumentByPath } from "./knowledgeCommands";
import { useDocumentPrint } from "./useDocumentPrint";
import {
  eventHasOrigin,
  eventIdOf,
  eventPathOf,
  eventSourceFor,
  type KnowledgeDocument,
  type PathHint,
} from "./knowledgeRecords";
import "./knowledge.css";

type Preview =
  | { status: "empty" }
  | { status: "loading"; path: string }
  | { status: "error"; path: string; error: string }
  | { status: "asset"; path: string; title: string; objectUrl: string; contentType: string }
  | { status: "ready"; document: KnowledgeDocument };

export function FileBrowserPage() {
  const { accessToken, knowledgeEvent } = useAppOutletContext();
  // The open file and the scroll positions are kept for the signed-in user on this server only.
  const storageOwner = useSession(fileBrowserOwner);
  const [preview, setPreview] = useState<Preview>({ status: "empty" });
  const [actionError, setActionError] = useState("");
  const requestRef = useRef(0);
  const objectUrlRef = useRef<string | null>(null);
  const hostRef = useRef<HTMLDivElement>(null);
  const treeRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const [htmlToolbarHost, setHtmlToolbarHost] = useState<HTMLElement | null>(null);
  const documentPrint = useDocumentPrint();
  const pane = usePersistedPaneWidth({
    cssVariable: "--file-browser-tree-width",
    defaultValue: 320,
    getValueForClientX: (x) => treeWidthForClientX(x, window.innerWidth),
    hostRef,
    normalizeValue: clampTreeWidth,
    storageKey: "korvane.fileBrowser.treeWidth.v1",
  });

  const releaseObjectUrl = () => {
    if (objectUrlRef.current) URL.revokeObjectURL(objectUrlRef.current);
    objectUrlRef.current = null;
  };
  useEffect(() => releaseObjectUrl, []);

  const open = useCallback(
    async (path: string, hint?: PathHint | null) => {
      storeSelection(storageOwner, path, hint ?? null);
      const request = ++requestRef.current;
      setActionError("");
      if (!accessToken) {
        setPreview({ status: "error", path, error: "Log in before opening files." });
        return;
      }
      setPreview({ status: "loading", path });
      if (hint?.type === "file_asset") {
        try {
          const asset = await fileAssetContentFetch(accessToken, path);
          if (request !== requestRef.current) return;
          releaseObjectUrl();
          const contentType = asset.contentType || hint.contentType || "";
          const objectUrl = URL.createObjectURL(previewBlob(asset.content, contentType));
          objectUrlRef.current = objectUrl;
          setPreview({ status: "asset", path, title: lastPathSegment(path), objectUrl, contentType });
        } catch (error) {
          if (request === requestRef.current)
            setPreview({ status: "error", path, error: formatErrorMessage(error) || "Unable to open this file." });
        }
        return;
      }
      try {
        const document = await readDocumentByPath(accessToken, path);
        if (request !== requestRef.current) return;
        releaseObjectUrl();
        setPreview({ status: "ready", document });
      } catch (error) {
        if (request === requestRef.current)
          setPreview({ status: "error", path, error: formatErrorMessage(error) || "Unable to open this document." });
      }
    },
    [accessToken, storageOwner],
  );

  // Restores this window's last file.
  useEffect(() => {
    if (preview.status !== "empty" || !accessToken || !storageOwner) return;
    const stored = readSelection(storageOwner);
    // Opening starts a request; its loading state is part of starting it.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    if (stored) void open(stored.path, stored.hint);
  }, [preview.status, accessToken, storageOwner, open]);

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

  // A change made outside every window (no origin) is read again into the document on screen, in place:
  // its editor stays mounted, so unsaved edits meet the new revision as a conflict rather than being lost.
  // An open started meanwhile wins over the re-read; a failed re-read keeps the document and says why.
  const [refresh] = useState(() => coalescedRefetch<string>());
  useEffect(() => () => refresh.cancel(), [refresh, accessToken]);

  const eventId = eventIdOf(knowledgeEvent);
  useEffect(() => {
    if (eventId === null || !accessToken || !readyPath) return;
    if (eventPathOf(knowledgeEvent) !== readyPath || eventHasOrigin(knowledgeEvent)) return;
    const path = readyPath;
    refresh.request(path, async () => {
      const request = requestRef.current;
      try {
        const document = await readDocumentByPath(accessToken, path);
        if (request !== requestRef.current) return;
        setPreview((current) =>
          current.status !== "ready" || current.document.path !== path
            ? current
            : current.document.revision === document.revision && current.document.content === document.content
              ? current
              : { status: "ready", document },
        );
      } catch (error) {
        if (request === requestRef.current)
          setActionError(formatErrorMessage(error) || "Unable to open this document.");
      }
    });
    // The event itself is read only when its id changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [eventId]);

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
        onDownload={() => downloadWithAuth(accessToken ?? "", fileAssetContentPath(asset.path), asset.title)}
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
        onDownload={() => saveDocumentAs(document, title)}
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
          onRemoteUpdate={(content, revision) =>
            setPreview((current) =>
              current.status === "ready" && current.document.path === document.path
                ? {
                    status: "ready",
                    document: {
                      ...current.document,
                      content,
                      revision: typeof revision === "string" ? revision : current.document.revision,
                    },
                  }
                : current,
            )
          }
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
