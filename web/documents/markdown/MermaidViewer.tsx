// A diagram enlarged over the whole window, with zoom and drag-to-pan; focus stays inside until it closes.
import { X, ZoomIn, ZoomOut } from "lucide-react";
import { useEffect, useRef, useState, type PointerEvent } from "react";
import { createPortal } from "react-dom";
import { useModalFocus } from "../../shared/ModalFrame";
import { maxZoom, minZoom, stepZoom } from "./viewerZoom";

type Drag = { pointerId: number; startX: number; startY: number; originX: number; originY: number };

export function MermaidViewer({ svg, onClose }: { svg: string; onClose: () => void }) {
  const dialogRef = useRef<HTMLDivElement>(null);
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const dragRef = useRef<Drag | null>(null);

  // The keys are read on the document and the dialog takes the focus of a press on the picture, so that
  // neither a drag nor a click on the diagram lets the keyboard go to the page behind.
  useModalFocus(dialogRef, onClose);
  useEffect(() => {
    const previousOverflow = document.body.style.overflow;
    document.body.style.overflow = "hidden";
    return () => {
      document.body.style.overflow = previousOverflow;
    };
  }, []);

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
      tabIndex={-1}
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
        <button type="button" aria-label="Close expanded diagram" data-autofocus onClick={onClose}>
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
