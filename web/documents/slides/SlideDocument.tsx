// A slide deck: slides or its Markdown source with autosave, a full-screen presentation and printing.
import { useCallback, useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import type { ReaderDocument } from "../documentCommands";
import { useDocumentCommands } from "../useDocumentCommands";
import { errorText, isStaleRevisionError, rememberOwnRevision } from "../live/documentSave";
import { stripFrontMatter } from "../markdown/markdownText";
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
  onRemoteUpdate?: (content: string, revision: unknown) => void;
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
  const commands = useDocumentCommands();
  const [mode, setMode] = useState<"slides" | "edit">("slides");
  const [presenting, setPresenting] = useState(false);
  const [content, setContent] = useState(record.content);
  const [revision, setRevision] = useState<unknown>(record.revision);
  const [dirty, setDirty] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const [saved, setSaved] = useState(false);
  const [conflict, setConflict] = useState<string | null>(null);
  const overlayRef = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const book = useRef({
    path: record.path,
    id: record.id,
    revision: record.revision as unknown,
    content: record.content,
    dirty: false,
    inFlight: false,
    newest: null as string | null,
    ownRevisions: new Set<string>(),
    accessToken,
  });

  useEffect(() => {
    book.current.accessToken = accessToken;
  }, [accessToken]);

  function cancelTimer() {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }

  async function save(text: string, baseRevision?: unknown): Promise<void> {
    const b = book.current;
    const token = b.accessToken;
    if (!token) return;
    if (b.inFlight) {
      b.newest = text;
      return;
    }
    b.inFlight = true;
    setSaving(true);
    setError("");
    const path = b.path;
    let succeeded = false;
    try {
      const result = await commands.updateDocumentContent(token, path, text, baseRevision ?? b.revision);
      if (book.current.path !== path) return;
      b.ownRevisions = rememberOwnRevision(b.ownRevisions, result.revision);
      b.revision = result.revision;
      setRevision(result.revision);
      if (b.content === text) {
        b.dirty = false;
        setDirty(false);
      }
      setSaved(true);
      setConflict(null);
      onRemoteUpdate?.(text, result.revision);
      succeeded = true;
    } catch (failure) {
      if (isStaleRevisionError(failure)) setConflict(text);
      else setError(errorText(failure, "Save failed."));
    } finally {
      b.inFlight = false;
      setSaving(false);
      const newer = b.newest;
      b.newest = null;
      if (succeeded && newer !== null && newer !== text) void save(newer);
    }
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
      void save(book.current.content);
    }, editDelayMs);
  }

  useEffect(() => cancelTimer, []);

  // A new record from the host.
  const [seen, setSeen] = useState({ id: record.id, path: record.path, revision: record.revision as unknown });
  if (seen.id !== record.id || seen.path !== record.path || seen.revision !== record.revision) {
    setSeen({ id: record.id, path: record.path, revision: record.revision });
  }
  useEffect(() => {
    const b = book.current;
    if (b.id !== record.id || b.path !== record.path) {
      cancelTimer();
      Object.assign(b, {
        id: record.id,
        path: record.path,
        revision: record.revision,
        content: record.content,
        dirty: false,
      });
      b.ownRevisions = new Set();
      setContent(record.content);
      setRevision(record.revision);
      setDirty(false);
      setConflict(null);
      return;
    }
    if (record.revision === b.revision || b.ownRevisions.has(String(record.revision))) return;
    if (b.dirty) {
      setConflict(b.content);
      return;
    }
    b.revision = record.revision;
    b.content = record.content;
    setRevision(record.revision);
    setContent(record.content);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [seen]);

  async function keepMine() {
    const text = conflict;
    const token = book.current.accessToken;
    if (text === null || !token) return;
    try {
      const latest = await commands.readDocumentByPath(token, book.current.path);
      book.current.revision = latest.revision;
      setRevision(latest.revision);
      setConflict(null);
      await save(text, latest.revision);
    } catch (failure) {
      setError(errorText(failure, "Failed to resolve conflict."));
    }
  }

  async function loadLatest() {
    const token = book.current.accessToken;
    if (!token) return;
    setConflict(null);
    cancelTimer();
    try {
      const latest = await commands.readDocumentByPath(token, book.current.path);
      Object.assign(book.current, { revision: latest.revision, content: latest.content, dirty: false });
      setRevision(latest.revision);
      setContent(latest.content);
      setDirty(false);
      onRemoteUpdate?.(latest.content, latest.revision);
    } catch (failure) {
      setError(errorText(failure, "Failed to load latest."));
    }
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

  useEffect(() => {
    if (!onPrintReady) return;
    const title = record.title || record.path;
    onPrintReady(() => {
      void commands.printSlideDocument(content, stripFrontMatter(content), title);
    });
    return () => onPrintReady(null);
  }, [onPrintReady, content, record.title, record.path, commands]);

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
              void save(book.current.content);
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
          onKeepMine={() => void keepMine()}
          onLoadLatest={() => void loadLatest()}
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
