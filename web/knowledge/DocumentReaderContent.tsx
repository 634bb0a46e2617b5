// The body of a reader: a folder explorer, an image, PDF or download preview, or the document itself.
import { useState, type RefObject } from "react";
import { formatErrorMessage } from "../shared/errorMessage";
import {
  isHtmlDocument,
  isSlideDeckDocument,
  LiveHtmlDocument,
  MessageMarkdown,
  SlideDocument,
  type ReaderDocument,
} from "../documents";
import { documentTextKind } from "./documentPaths";
import { FolderExplorer } from "./FolderExplorer";
import { PlainTextDocument } from "./PlainTextDocument";
import { useAssetDownload } from "./useAssetDownload";
import type { KnowledgeDocument } from "./knowledgeRecords";
import "./knowledge.css";

export type ReaderContentKind = "folder" | "image" | "pdf" | "other" | "document";

export type ReaderAsset = { path: string; title: string; objectUrl: string; contentType: string };

export type DocumentReaderContentProps = {
  accessToken: string | null;
  kind: ReaderContentKind;
  document: KnowledgeDocument | null;
  asset?: ReaderAsset | null;
  folderPath?: string | null;
  lastKnowledgeEventSource: string | null;
  markdownPrintRef?: RefObject<HTMLDivElement | null>;
  toolbarHosts?: { htmlToolbarHost: HTMLElement | null; slideToolbarHost: HTMLElement | null };
  // The live editors hand over their own print operation (or null when they have none).
  onHtmlPrintReady?: (print: (() => void) | null) => void;
  onSlidePrintReady?: (print: (() => void) | null) => void;
  isExpanded?: boolean;
  markdownWrapperClassName?: string;
  onOpenDocument: (path: string) => void;
  onOpenChatConversation?: (conversationId: string) => void;
  onOpenWikiTarget: (target: string, basePath?: string) => void;
  onRemoteUpdate: (content: string, revision: unknown) => void;
};

export function DocumentReaderContent({ markdownPrintRef, ...props }: DocumentReaderContentProps) {
  const { kind, asset, document } = props;
  if (kind === "folder") {
    return (
      <FolderExplorer
        accessToken={props.accessToken}
        rootPath={props.folderPath ?? ""}
        onOpenDocument={props.onOpenDocument}
      />
    );
  }
  if (kind === "image" && asset) {
    return <img className="file-browser-asset-image" src={asset.objectUrl} alt={asset.title} />;
  }
  if (kind === "pdf" && asset) {
    // The blob was typed application/pdf when it was made, so the frame can only hold the browser's PDF
    // viewer, never a page of this origin. A sandbox would also keep that viewer out.
    return <iframe className="file-browser-asset-frame" src={asset.objectUrl} title={asset.title} />;
  }
  if (kind === "other" && asset) {
    return <DownloadPanel accessToken={props.accessToken} asset={asset} />;
  }
  if (!document) return null;
  const record: ReaderDocument = document;
  if (isHtmlDocument(document)) {
    return (
      <LiveHtmlDocument
        accessToken={props.accessToken}
        document={record}
        lastKnowledgeEventSource={props.lastKnowledgeEventSource}
        toolbarHost={props.toolbarHosts?.htmlToolbarHost ?? null}
        onPrintReady={props.onHtmlPrintReady}
        onRemoteUpdate={props.onRemoteUpdate}
      />
    );
  }
  if (isSlideDeckDocument(record)) {
    return (
      <SlideDocument
        accessToken={props.accessToken}
        document={record}
        isExpanded={props.isExpanded}
        lastKnowledgeEventSource={props.lastKnowledgeEventSource}
        toolbarHost={props.toolbarHosts?.slideToolbarHost ?? null}
        onPrintReady={props.onSlidePrintReady}
        onRemoteUpdate={props.onRemoteUpdate}
      />
    );
  }
  return (
    <div className={props.markdownWrapperClassName ?? "document-reader-markdown"} ref={markdownPrintRef}>
      {documentTextKind(document.path, metadataContentType(document.metadata)) === "plain" ? (
        <PlainTextDocument content={document.content} />
      ) : (
        <MessageMarkdown
          text={document.content}
          onWikiLinkClick={(target) => props.onOpenWikiTarget(target, document.path)}
        />
      )}
    </div>
  );
}

function metadataContentType(metadata: KnowledgeDocument["metadata"]): string | null {
  if (!metadata || typeof metadata !== "object" || Array.isArray(metadata)) return null;
  const type = metadata.content_type;
  return typeof type === "string" ? type : null;
}

function DownloadPanel({ accessToken, asset }: { accessToken: string | null; asset: ReaderAsset }) {
  const [error, setError] = useState("");
  const downloadAsset = useAssetDownload(accessToken);
  const download = () => {
    setError("");
    downloadAsset(asset).catch((failure: unknown) => setError(formatErrorMessage(failure)));
  };
  return (
    <div className="file-browser-asset-download">
      <h3>Preview not available</h3>
      <p>This file type cannot be previewed inline.</p>
      <button type="button" className="secondary-button" onClick={download}>
        Download
      </button>
      {error ? <p role="alert">{error}</p> : null}
    </div>
  );
}
