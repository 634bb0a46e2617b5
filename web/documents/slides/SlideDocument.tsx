// A slide deck: slides or its Markdown source with autosave, a full-screen presentation and printing.
import { useCallback, useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import type { ReaderDocument } from "../documentCommands";
import { usePrintReady } from "../usePrintReady";
import { useRevisionedSave } from "../useRevisionedSave";
import { SlideFrame } from "./SlideFrame";
import "./SlideDocument.css";
import { ConflictBanner } from "../ConflictBanner";

export type SlideDocumentProps = {
  accessToken: string | null;
  document: ReaderDocument;
  isExpanded?: boolean;
  lastKnowledgeEventSource?: string | null;
  toolbarHost?: HTMLElement | null;
  onPrintReady?: (print: (() => void) | null) => void;
  onRemoteUpdate?: (content: string, revision: string) => void;
};

const editDelayMs = 750;

export function SlideDocument({
  accessToken,
  document: record,
  isExpanded = false,
  lastKnowledgeEventSource,
  toolbarHost,
  onPrintReady,
  onRemoteUpdate,
}: SlideDocumentProps) {
  const [mode, setMode] = useState<"slides" | "edit">("slides");
  const [presenting, setPresenting] = useState(false);
  const [content, setContent] = useState(record.content);
  const [dirty, setDirty] = useState(false);
  const overlayRef = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const book = useRef({ path: record.path, id: record.id, content: record.content, dirty: false });
  const { state: saveState, saver } = useRevisionedSave(record, accessToken, {
    onSaved(text, _written, revision) {
      if (book.current.content === text) {
        book.current.dirty = false;
        setDirty(false);
      }
      onRemoteUpdate?.(text, revision);
    },
    onLatest(latest) {
      Object.assign(book.current, { content: latest.content, dirty: false });
      setContent(latest.content);
      setDirty(false);
      onRemoteUpdate?.(latest.content, latest.revision);
    },
  });
  const { revision, saving, error, conflict } = saveState;
  const saved = saveState.savedAt !== null;

  function cancelTimer() {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }

  function edit(text: string) {
    const b = book.current;
    b.content = text;
    b.dirty = true;
    setContent(text);
    setDirty(true);
    cancelTimer();
    timer.current = setTimeout(() => {
      timer.current = null;
      void saver.save(book.current.content);
    }, editDelayMs);
  }

  useEffect(() => cancelTimer, []);

  // A new record from the host.
  const [seen, setSeen] = useState({ id: record.id, path: record.path, revision: record.revision });
  if (seen.id !== record.id || seen.path !== record.path || seen.revision !== record.revision) {
    setSeen({ id: record.id, path: record.path, revision: record.revision });
  }
  useEffect(() => {
    const b = book.current;
    if (b.id !== record.id || b.path !== record.path) {
      cancelTimer();
      Object.assign(b, { id: record.id, path: record.path, content: record.content, dirty: false });
      saver.open(record);
      setContent(record.content);
      setDirty(false);
      return;
    }
    if (saver.receive(record.revision, b.dirty ? b.content : null) !== "taken") return;
    b.content = record.content;
    setContent(record.content);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [seen]);

  function loadLatest() {
    cancelTimer();
    void saver.loadLatest();
  }

  // Presenting: full screen is asked for and may be refused; leaving it ends the presentation.
  const endPresenting = useCallback(() => {
    setPresenting(false);
    if (document.fullscreenElement) void document.exitFullscreen?.().catch(() => {});
  }, []);

  useEffect(() => {
    if (!presenting) return;
    overlayRef.current?.requestFullscreen?.().catch(() => {});
    function onKey(event: KeyboardEvent) {
      if (event.key === "Escape") endPresenting();
    }
    function onFullscreenChange() {
      if (!document.fullscreenElement) endPresenting();
    }
    window.addEventListener("keydown", onKey);
    document.addEventListener("fullscreenchange", onFullscreenChange);
    return () => {
      window.removeEventListener("keydown", onKey);
      document.removeEventListener("fullscreenchange", onFullscreenChange);
    };
  }, [presenting, endPresenting]);

  usePrintReady(onPrintReady, "deck", content, record.title || record.path);

  const status = saving ? "Saving…" : error || (dirty ? "Unsaved changes" : saved ? "Saved" : "");
  const frameDocument = { id: record.id, path: record.path, title: record.title, content, revision };

  const toolbar = (
    <div className="slide-toolbar" role="toolbar" aria-label="Slide deck controls">
      <button type="button" className="live-html-button" onClick={() => setMode(mode === "slides" ? "edit" : "slides")}>
        {mode === "slides" ? "Edit markdown" : "View slides"}
      </button>
      {isExpanded ? (
        <button
          type="button"
          className="live-html-button"
          title="Present (fullscreen)"
          onClick={() => setPresenting(true)}
        >
          Present
        </button>
      ) : null}
      {mode === "edit" ? (
        <>
          <button
            type="button"
            className="live-html-button"
            disabled={saving || !dirty}
            onClick={() => {
              cancelTimer();
              void saver.save(book.current.content);
            }}
          >
            Save now
          </button>
          {status ? (
            <span
              className={error && !saving ? "live-html-status live-html-status--error" : "live-html-status"}
              role="status"
            >
              {status}
            </span>
          ) : null}
        </>
      ) : null}
    </div>
  );

  return (
    <div className="slide-document">
      {toolbarHost ? createPortal(toolbar, toolbarHost) : toolbar}
      {conflict !== null ? (
        <ConflictBanner
          message="This deck changed elsewhere."
          onKeepMine={() => void saver.keepMine()}
          onLoadLatest={loadLatest}
        />
      ) : null}
      {mode === "edit" ? (
        <textarea
          className="slide-source"
          aria-label="Deck markdown source"
          spellCheck={false}
          value={content}
          onChange={(event) => edit(event.target.value)}
        />
      ) : (
        <SlideFrame document={frameDocument} lastKnowledgeEventSource={lastKnowledgeEventSource} />
      )}
      {presenting
        ? createPortal(
            <div className="slide-presentation" ref={overlayRef}>
              <SlideFrame document={frameDocument} presentation onExitPresent={endPresenting} />
            </div>,
            document.body,
          )
        : null}
    </div>
  );
}
