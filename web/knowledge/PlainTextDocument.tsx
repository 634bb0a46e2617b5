// A plain text document as written, drawn in pieces of a windowed list so that a long text costs what
// the pane shows. A text too long for one element's height is shown a part at a time.
import { Fragment, memo, useLayoutEffect, useMemo, useRef, useState } from "react";
import { scrollParentOf, useWindowedRows } from "../shared/useWindowedRows";
import { bidiMarked, plainTextParts, plainTextPieces, type PlainTextPart } from "./plainTextPieces";

type Piece = { key: number; text: string };

const pieceKey = (piece: Piece) => piece.key;
// A piece of fifty short lines, before it is measured.
const estimatedPieceHeight = 1000;

export function PlainTextDocument({ content }: { content: string }) {
  const pieces = useMemo(() => plainTextPieces(content).map((text, key): Piece => ({ key, text })), [content]);
  const parts = useMemo(() => plainTextParts(pieces.map((piece) => piece.text)), [pieces]);
  const [shown, setShown] = useState({ pieces, part: 0 });
  // A new text starts at its first part.
  const partIndex = shown.pieces === pieces ? Math.min(shown.part, Math.max(0, parts.length - 1)) : 0;
  const part = parts[partIndex];
  const partPieces = useMemo(
    () => (part && parts.length > 1 ? pieces.slice(part.firstPiece, part.endPiece) : pieces),
    [part, parts.length, pieces],
  );

  // A part chosen is shown from its start.
  const startRef = useRef<HTMLDivElement>(null);
  const movedTo = useRef<number | null>(null);
  useLayoutEffect(() => {
    const start = startRef.current;
    if (movedTo.current !== partIndex || !start) return;
    movedTo.current = null;
    const pane = scrollParentOf(start);
    if (pane) pane.scrollTop += start.getBoundingClientRect().top - pane.getBoundingClientRect().top;
  }, [partIndex]);
  const showPart = (next: number) => {
    if (next < 0 || next >= parts.length) return;
    movedTo.current = next;
    setShown({ pieces, part: next });
  };

  const text = <PlainTextPieces pieces={partPieces} />;
  if (!part || parts.length === 1) return text;
  const navigation = { part, lines: parts.at(-1)!.lastLine, index: partIndex, count: parts.length, onShow: showPart };
  // The way to the other parts is above the part and again below it, where its end is scrolled to.
  return (
    <div ref={startRef} className="document-reader-plain-parts">
      <nav className="document-reader-plain-part-nav" aria-label="Parts of the text">
        <PartControls {...navigation} />
      </nav>
      {text}
      <div className="document-reader-plain-part-nav">
        <PartControls {...navigation} />
      </div>
    </div>
  );
}

// The part shown and the buttons to the parts beside it. A button at the end of the parts stays focusable,
// with `aria-disabled`: a disabled button would drop the focus, and with it the keys that scroll the text.
function PartControls({
  part,
  lines,
  index,
  count,
  onShow,
}: {
  part: PlainTextPart;
  lines: number;
  index: number;
  count: number;
  onShow: (index: number) => void;
}) {
  const number = (value: number) => value.toLocaleString("en-US");
  return (
    <>
      <button type="button" aria-disabled={index === 0} onClick={() => onShow(index - 1)}>
        Previous part
      </button>
      <span>{`Part ${index + 1} of ${count}: lines ${number(part.firstLine)}–${number(part.lastLine)} of ${number(lines)}`}</span>
      <button type="button" aria-disabled={index === count - 1} onClick={() => onShow(index + 1)}>
        Next part
      </button>
    </>
  );
}

function PlainTextPieces({ pieces }: { pieces: Piece[] }) {
  const { anchorRef, slots, rowRef } = useWindowedRows({
    items: pieces,
    keyOf: pieceKey,
    estimateSize: estimatedPieceHeight,
    overscan: 2,
  });
  return (
    <pre className="document-reader-plain-text">
      {slots.map((slot, index) =>
        slot.kind === "gap" ? (
          <span
            key={slot.key}
            ref={index === 0 ? anchorRef : undefined}
            className="document-reader-plain-gap"
            style={{ height: slot.size }}
          />
        ) : (
          <PlainTextPiece key={slot.key} index={slot.index} text={pieces[slot.index]!.text} pieceRef={rowRef} />
        ),
      )}
    </pre>
  );
}

const PlainTextPiece = memo(function PlainTextPiece({
  index,
  text,
  pieceRef,
}: {
  index: number;
  text: string;
  pieceRef: (element: HTMLElement | null) => void;
}) {
  const parts = useMemo(() => bidiMarked(text), [text]);
  return (
    <span ref={pieceRef} data-index={index} className="document-reader-plain-piece">
      {parts.map((part, at) =>
        typeof part === "string" ? (
          <Fragment key={at}>{part}</Fragment>
        ) : (
          <span key={at} className="document-reader-bidi-mark" title={part.title}>
            {`⟨${part.mark}⟩`}
          </span>
        ),
      )}
    </span>
  );
});
