// A deck shown in a sandboxed frame; a new revision reopens on the slide that was showing.
import { useEffect, useMemo, useRef, useState } from "react";
import { stripFrontMatter } from "../markdown/markdownText";
import { readSlideFrameMessage } from "../live/frameMessages";
import { documentFrameSandbox } from "../live/frameScripts";
import type { ReaderDocument } from "../documentCommands";
import { buildDeckHtml, type SlidePosition } from "./deckHtml";

export type SlideFrameProps = {
  document: Pick<ReaderDocument, "id" | "path" | "title" | "content" | "revision">;
  lastKnowledgeEventSource?: string | null;
  presentation?: boolean;
  onExitPresent?: () => void;
};

const positionWaitMs = 400;

export function SlideFrame({ document: record, presentation = false, onExitPresent }: SlideFrameProps) {
  const frameRef = useRef<HTMLIFrameElement>(null);
  const received = useRef<SlidePosition | null>(null);
  const [shown, setShown] = useState({
    key: `${record.id}\u0000${record.path}`,
    content: record.content,
    position: null as SlidePosition | null,
  });
  const identity = `${record.id}\u0000${record.path}`;
  // Another document: forget any position and start from its first slide.
  if (shown.key !== identity) setShown({ key: identity, content: record.content, position: null });

  useEffect(() => {
    if (shown.key !== identity || record.content === shown.content) return;
    // Ask the deck where it is, then rebuild there (or from the start when it does not answer in time).
    received.current = null;
    frameRef.current?.contentWindow?.postMessage({ type: "kvn:slide-state-request" }, "*");
    const timer = setTimeout(() => {
      const position = received.current;
      received.current = null;
      setShown({ key: identity, content: record.content, position });
    }, positionWaitMs);
    return () => clearTimeout(timer);
    // The shown state changes only through this effect.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [identity, record.content, record.revision]);

  useEffect(() => {
    function onMessage(event: MessageEvent) {
      const message = readSlideFrameMessage(event, frameRef.current?.contentWindow);
      if (!message) return;
      if (message.type === "kvn:slide-state") received.current = { indexh: message.indexh, indexv: message.indexv };
      else if (presentation) onExitPresent?.();
    }
    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
  }, [presentation, onExitPresent]);

  const html = useMemo(
    () => buildDeckHtml(shown.content, stripFrontMatter(shown.content), shown.position, presentation),
    [shown, presentation],
  );

  return (
    <iframe
      ref={frameRef}
      className="document-reader-html-frame"
      title={record.title || record.path}
      sandbox={documentFrameSandbox}
      srcDoc={html}
    />
  );
}
