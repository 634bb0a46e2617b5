// Minimal document reader pane. The knowledge subsystem's reader replaces it.
import type { PointerEvent as ReactPointerEvent } from "react";
import type { WindowDragHandler } from "../shared/windowDrag";

export type DocumentReaderPanelProps = {
  accessToken: string | null;
  isOpen: boolean;
  document: unknown;
  error: string;
  path: string | null;
  status: string;
  target: string | null;
  title: string | null;
  view: "document" | "folder" | "asset";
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

export function DocumentReaderPanel({ isOpen, title, path, error, onResizeStart }: DocumentReaderPanelProps) {
  return (
    <aside className={isOpen ? "document-reader-sidebar" : "document-reader-sidebar closed"} aria-label="Document reader">
      <button
        type="button"
        className="document-reader-resize"
        aria-label="Resize document reader"
        onPointerDown={onResizeStart}
      />
      {isOpen ? <h2 className="document-reader-title">{title ?? path}</h2> : null}
      {isOpen && error ? <p role="alert">{error}</p> : null}
    </aside>
  );
}
