// A plain text document as written, drawn in pieces of a windowed list so that a long text costs what
// the pane shows.
import { Fragment, memo, useMemo } from "react";
import { useWindowedRows } from "../shared/useWindowedRows";
import { bidiMarked, plainTextPieces } from "./plainTextPieces";

type Piece = { key: number; text: string };

const pieceKey = (piece: Piece) => piece.key;
// A piece of fifty short lines, before it is measured.
const estimatedPieceHeight = 1000;

export function PlainTextDocument({ content }: { content: string }) {
  const pieces = useMemo(() => plainTextPieces(content).map((text, key): Piece => ({ key, text })), [content]);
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
