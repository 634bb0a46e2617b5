// A plain text cut into pieces that a windowed list can draw a few at a time, and the bidirectional
// controls in a piece turned into visible marks.

export type PlainTextLimits = { linesPerPiece: number; charactersPerPiece: number };

// About a screen of short lines per piece; a long line is cut so that no piece costs much to lay out.
export const plainTextLimits: PlainTextLimits = { linesPerPiece: 50, charactersPerPiece: 2000 };

// The pieces, in order, join to the text exactly. A piece holds whole lines with their line breaks, or,
// for a line longer than a piece may be, a run of that line (never half of a surrogate pair).
export function plainTextPieces(text: string, limits: PlainTextLimits = plainTextLimits): string[] {
  const { linesPerPiece, charactersPerPiece } = limits;
  const pieces: string[] = [];
  let start = 0;
  let lines = 0;
  let at = 0;
  const close = (end: number) => {
    if (end > start) pieces.push(text.slice(start, end));
    start = end;
    lines = 0;
  };
  while (at < text.length) {
    const lineBreak = text.indexOf("\n", at);
    const lineEnd = lineBreak < 0 ? text.length : lineBreak + 1;
    if (lineEnd - at > charactersPerPiece) {
      close(at);
      while (lineEnd - start > charactersPerPiece) close(cutBefore(text, start, start + charactersPerPiece));
      close(lineEnd);
    } else {
      if (lineEnd - start > charactersPerPiece) close(at);
      lines += 1;
      if (lines === linesPerPiece) close(lineEnd);
    }
    at = lineEnd;
  }
  close(text.length);
  return pieces;
}

// How much of a long text one part may hold. Engines stop an element's height at 2^25 px (33,554,432: their layout
// unit), so a text drawn whole past that could not be scrolled to its end. A part holds at most `rowsPerPart` rows
// as drawn (28.2 million px at the reader's 20.15 px a row), a line counting a row for every `columns` characters
// or fewer: the rows it wraps into in a pane of some 190 px, or of twice that for wide characters.
export type PlainTextPartLimits = { rowsPerPart: number; columns: number };

export const plainTextPartLimits: PlainTextPartLimits = { rowsPerPart: 1_400_000, columns: 24 };

// A part: the pieces from `firstPiece` up to `endPiece`, and the lines they show (counted from 1; the first and
// last may be runs of a line cut into pieces).
export type PlainTextPart = { firstPiece: number; endPiece: number; firstLine: number; lastLine: number };

// The parts of a text in order, each of whole pieces; a text that fits one part is one part.
export function plainTextParts(
  pieces: readonly string[],
  limits: PlainTextPartLimits = plainTextPartLimits,
): PlainTextPart[] {
  const parts: PlainTextPart[] = [];
  let firstPiece = 0;
  let rows = 0;
  let breaks = 0;
  let firstLine = 1;
  const close = (endPiece: number) => {
    const lastLine = pieces[endPiece - 1]!.endsWith("\n") ? breaks : breaks + 1;
    parts.push({ firstPiece, endPiece, firstLine, lastLine });
    firstPiece = endPiece;
    firstLine = breaks + 1;
    rows = 0;
  };
  pieces.forEach((piece, index) => {
    const drawn = rowsOf(piece, limits.columns);
    if (index > firstPiece && rows + drawn.rows > limits.rowsPerPart) close(index);
    rows += drawn.rows;
    breaks += drawn.breaks;
  });
  if (pieces.length > firstPiece) close(pieces.length);
  return parts;
}

// The rows a piece wraps into at `columns` characters a row, and its line breaks.
function rowsOf(piece: string, columns: number): { rows: number; breaks: number } {
  let rows = 0;
  let breaks = 0;
  for (let start = 0; start < piece.length;) {
    const lineBreak = piece.indexOf("\n", start);
    const end = lineBreak < 0 ? piece.length : lineBreak;
    rows += Math.max(1, Math.ceil((end - start) / columns));
    if (lineBreak < 0) break;
    breaks += 1;
    start = lineBreak + 1;
  }
  return { rows, breaks };
}

// A cut at `index`, moved back by one where it would part a surrogate pair (unless that leaves the run
// from `start` empty).
function cutBefore(text: string, start: number, index: number): number {
  const before = text.charCodeAt(index - 1);
  return before >= 0xd800 && before <= 0xdbff && index - 1 > start ? index - 1 : index;
}

export type BidiMark = { mark: string; title: string };

const bidiControls: Record<string, BidiMark> = {
  "\u202a": { mark: "LRE", title: "Left-to-right embedding (U+202A)" },
  "\u202b": { mark: "RLE", title: "Right-to-left embedding (U+202B)" },
  "\u202c": { mark: "PDF", title: "Pop directional formatting (U+202C)" },
  "\u202d": { mark: "LRO", title: "Left-to-right override (U+202D)" },
  "\u202e": { mark: "RLO", title: "Right-to-left override (U+202E)" },
  "\u2066": { mark: "LRI", title: "Left-to-right isolate (U+2066)" },
  "\u2067": { mark: "RLI", title: "Right-to-left isolate (U+2067)" },
  "\u2068": { mark: "FSI", title: "First strong isolate (U+2068)" },
  "\u2069": { mark: "PDI", title: "Pop directional isolate (U+2069)" },
};

const bidiControlPattern = /[\u202a-\u202e\u2066-\u2069]/g;

// The piece's text with each bidirectional control taken out and a mark in its place: shown as
// written, a control would reorder the text around it (an override makes "evil\u202eexe.txt" read
// "eviltxt.exe").
export function bidiMarked(piece: string): (string | BidiMark)[] {
  const parts: (string | BidiMark)[] = [];
  let last = 0;
  for (const match of piece.matchAll(bidiControlPattern)) {
    if (match.index > last) parts.push(piece.slice(last, match.index));
    parts.push(bidiControls[match[0]]!);
    last = match.index + 1;
  }
  if (last < piece.length) parts.push(piece.slice(last));
  return parts;
}
