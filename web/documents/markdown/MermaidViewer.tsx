// A diagram enlarged over the whole window, with zoom and drag-to-pan; focus stays inside until it closes.
import { X, ZoomIn, ZoomOut } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { createPortal } from "react-dom";
import { isTabKey } from "../../shared/keyboard";
import { maxZoom, minZoom, stepZoom } from "./viewerZoom";

type Drag = { pointerId: number; startX: number; startY: number; originX: number; originY: number };

function focusableControls(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>("button, [href], [tabindex]:not([tabindex='-1'])")).filter(
    (element) => {
      if (element.hasAttribute("disabled") || element.closest("[hidden]")) return false;
      const style = getComputedStyle(element);
      return style.display !== "none" && style.visibility !== "hidden";
    },
  );
}

export function MermaidViewer({ svg, onClose }: { svg: string; onClose: () => void }) {
  const dialogRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef<HTMLButtonElement>(null);
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const dragRef = useRef<Drag | null>(null);

  useEffect(() => {
    const previousFocus = document.activeElement as HTMLElement | null;
    const previousOverflow = document.body.style.overflow;
    document.body.style.overflow = "hidden";
    closeRef.current?.focus();
    return () => {
      document.body.style.overflow = previousOverflow;
      previousFocus?.focus?.();
    };
  }, []);

  function onKeyDown(event: KeyboardEvent<HTMLDivElement>) {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      onClose();
      return;
    }
    if (!isTabKey(event) || !dialogRef.current) return;
    const controls = focusableControls(dialogRef.current);
    if (controls.length === 0) return;
    const index = controls.indexOf(document.activeElement as HTMLElement);
    const next = event.shiftKey
      ? controls[(index <= 0 ? controls.length : index) - 1]
      : controls[(index + 1) % controls.length];
    event.preventDefault();
    next?.focus();
  }

  function onPointerDown(event: PointerEvent<HTMLDivElement>) {
    if (event.button !== 0) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    dragRef.current = {
      pointerId: event.pointerId,
      startX: event.clientX,
      startY: event.clientY,
      originX: pan.x,
      originY: pan.y,
    };
  }

  function onPointerMove(event: PointerEvent<HTMLDivElement>) {
    const drag = dragRef.current;
    if (!drag || drag.pointerId !== event.pointerId) return;
    setPan({ x: drag.originX + event.clientX - drag.startX, y: drag.originY + event.clientY - drag.startY });
  }

  function endDrag(event: PointerEvent<HTMLDivElement>) {
    if (dragRef.current?.pointerId !== event.pointerId) return;
    dragRef.current = null;
    event.currentTarget.releasePointerCapture?.(event.pointerId);
  }

  return createPortal(
    <div
      className="mermaid-viewer"
      role="dialog"
      aria-modal="true"
      aria-label="Expanded Mermaid diagram"
      ref={dialogRef}
      onKeyDown={onKeyDown}
    >
      <div className="mermaid-viewer-toolbar" role="toolbar" aria-label="Diagram viewer controls">
        <div className="mermaid-viewer-zoom" role="group" aria-label="Diagram zoom controls">
          <button
            type="button"
            aria-label="Zoom out"
            disabled={zoom <= minZoom}
            onClick={() => setZoom((z) => stepZoom(z, -1))}
          >
            <ZoomOut size={16} aria-hidden />
          </button>
          <span className="mermaid-viewer-zoom-level">{Math.round(zoom * 100)}%</span>
          <button
            type="button"
            aria-label="Zoom in"
            disabled={zoom >= maxZoom}
            onClick={() => setZoom((z) => stepZoom(z, 1))}
          >
            <ZoomIn size={16} aria-hidden />
          </button>
        </div>
        <button type="button" ref={closeRef} aria-label="Close expanded diagram" onClick={onClose}>
          <X size={16} aria-hidden />
        </button>
      </div>
      <div
        className="mermaid-viewer-stage"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
      >
        <div
          className="mermaid-viewer-canvas"
          data-testid="mermaid-viewer-canvas"
          style={{ transform: `translate(${pan.x}px, ${pan.y}px) scale(${zoom})` }}
          dangerouslySetInnerHTML={{ __html: svg }}
        />
      </div>
    </div>,
    document.body,
  );
}
