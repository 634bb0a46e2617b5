// What of a message's Markdown is rendered: all of a text shown as it is; of a text that grows where it stands
// (a streamed answer), the pieces it has completed for good and its unfinished last piece, the rest shown plain
// until the next render. Once the text stops growing, all of it renders as the whole text does.
//
// No render goes over the whole text. A scan reads each line once and finds where pieces end for good
// (`growingBlockBounds`); a completed piece is prepared and split once and keeps its parsed blocks. The unfinished
// piece is parsed again while it is at most `maxGrowingTail` long, once it has grown by a share of that parse (a
// render is then paid for by the growth before it); longer, it is shown plain until it ends. A completed piece too
// long to parse without holding the page up is shown plain until the text settles.
import { initialBoundScan, lineEndBefore, scanBlockBounds, type BoundScan } from "./growingBlockBounds";
import { splitMarkdownBlocks } from "./markdownBlocks";
import { prepareMessageMarkdown, prepareMessageMarkdownPiece, type AuthoredSource } from "./markdownText";

// Below this cost, in characters parsed, a growing text renders on every change.
export const eagerRenderCost = 8 * 1024;
// A costlier text renders again once it has grown by this share of its render's cost.
export const renderStepShare = 1 / 4;
// The longest unfinished piece that is parsed again as it grows.
export const maxGrowingTail = 16 * 1024;
// The longest completed piece that is parsed while the text grows.
export const maxGrowingPiece = 64 * 1024;
// Completed pieces are kept in groups of this many, so that a render passes over the groups and the last one.
export const piecesPerGroup = 64;

export type MarkdownPiece = {
  // The piece's text as it stands in the message, with the line end after it.
  source: string;
  // Its prepared blocks, and the index of the first of them among all the message's blocks.
  blocks: string[];
  firstBlock: number;
  // The text shown plain in place of the blocks (see `plainPieces`), or null when the blocks are parsed.
  plain: string[] | null;
};

export type MarkdownView = {
  // The text shown.
  text: string;
  // Whether it has grown where it stands since it was first shown.
  growing: boolean;
  // The pieces shown before the unfinished one, in groups; every group but the last stays as it is.
  groups: MarkdownPiece[][];
  // The unfinished piece as of the last render, or null while it is shown plain.
  tail: MarkdownPiece | null;
  tailStart: number;
  // Where the text shown plain starts: the end of the last render, or the tail's start while it is shown plain.
  plainStart: number;
  // The length of the text at the last render.
  renderedLength: number;
  // Whether the view renders all of its text as the whole text renders.
  exact: boolean;
  // Whether the text is taken as it stands for good: shown as it is, or grown and then left unchanged for a while
  // (the last block's diagram fence left open is drawn only then).
  settled: boolean;
  sources: AuthoredSource[];
  // The scan of a growing text and the pieces it completed (shown unless a definition makes the text one block).
  scan: BoundScan | null;
  completed: MarkdownPiece[][];
  completedBlocks: number;
};

const noPieces: MarkdownPiece[][] = [];

export function markdownView(text: string): MarkdownView {
  const prepared = prepareMessageMarkdown(text);
  // A text shown as it is parses once, whole, which costs less than one pipeline run per block.
  const tail = { source: text, blocks: [prepared.body], firstBlock: 0, plain: null };
  return {
    text,
    growing: false,
    groups: noPieces,
    tail,
    tailStart: 0,
    plainStart: text.length,
    renderedLength: text.length,
    exact: true,
    settled: true,
    sources: prepared.sources,
    scan: null,
    completed: noPieces,
    completedBlocks: 0,
  };
}

// The text shown plain, in pieces of about this length that keep their bounds while it grows, so that only the
// last one changes (and is laid out again). A piece ends at a white space, so no word is cut.
export const plainPieceLength = 16 * 1024;

export function splitPlainText(text: string, start = 0): string[] {
  const pieces: string[] = [];
  const space = /\s/g;
  while (start < text.length) {
    space.lastIndex = start + plainPieceLength;
    const end = space.exec(text)?.index ?? text.length;
    pieces.push(text.slice(start, end + 1));
    start = end + 1;
  }
  return pieces;
}

export function plainPieces(view: MarkdownView): string[] {
  return splitPlainText(view.text, view.plainStart);
}

function preparePiece(source: string, start: number) {
  return start === 0 ? prepareMessageMarkdown(source) : prepareMessageMarkdownPiece(source);
}

function completedPiece(text: string, start: number, end: number, firstBlock: number): MarkdownPiece {
  const source = text.slice(start, end);
  const prepared = preparePiece(text.slice(start, end - lineEndBefore(text, end)), start);
  const blocks = splitMarkdownBlocks(prepared.body);
  return { source, blocks, firstBlock, plain: source.length > maxGrowingPiece ? splitPlainText(source) : null };
}

function withPieces(groups: MarkdownPiece[][], pieces: MarkdownPiece[]): MarkdownPiece[][] {
  if (pieces.length === 0) return groups;
  const next = groups.slice(0, -1);
  let last = groups.at(-1)?.slice() ?? [];
  for (const piece of pieces) {
    if (last.length === piecesPerGroup) {
      next.push(last);
      last = [];
    }
    last.push(piece);
  }
  next.push(last);
  return next;
}

function parsedGroups(groups: MarkdownPiece[][]): MarkdownPiece[][] {
  const parsed = (group: MarkdownPiece[]) =>
    group.some((piece) => piece.plain)
      ? group.map((piece) => (piece.plain ? { ...piece, plain: null } : piece))
      : group;
  return groups.map(parsed);
}

// Renders the grown text from the view's scan on (a fresh scan for a view that has none); `settled`: the text has
// stopped growing, so that all of it is rendered.
function grownView(view: MarkdownView, text: string, settled: boolean): MarkdownView {
  const previous = view.scan ?? initialBoundScan;
  let completed = view.scan ? view.completed : noPieces;
  let completedBlocks = view.scan ? view.completedBlocks : 0;
  const { scan, bounds } = scanBlockBounds(previous, text);
  const pieces: MarkdownPiece[] = [];
  let start = previous.pieceStart;
  for (const bound of bounds) {
    const piece = completedPiece(text, start, bound, completedBlocks);
    pieces.push(piece);
    completedBlocks += piece.blocks.length;
    start = bound;
  }
  completed = withPieces(completed, pieces);
  if (settled) completed = parsedGroups(completed);
  // A definition makes the whole body one block: rendered so while that is cheap, and once the text settles.
  const whole = scan.definition && (settled || text.length <= maxGrowingTail);
  const tailStart = whole ? 0 : scan.pieceStart;
  const firstBlock = whole ? 0 : completedBlocks;
  const groups = whole ? noPieces : completed;
  let tail: MarkdownPiece | null = null;
  let sources = view.sources;
  if (settled || text.length - tailStart <= maxGrowingTail) {
    const source = text.slice(tailStart);
    const prepared = preparePiece(source, tailStart);
    // The rest of the text may be only what the sources marker cuts off.
    const blocks = prepared.body === "" && firstBlock > 0 ? [] : splitMarkdownBlocks(prepared.body);
    tail = { source, blocks, firstBlock, plain: null };
    sources = prepared.sources;
  }
  const exact = tail !== null && (!scan.definition || whole) && groups.every((group) => group.every((p) => !p.plain));
  return {
    text,
    growing: true,
    groups,
    tail,
    tailStart,
    plainStart: tail ? text.length : tailStart,
    renderedLength: text.length,
    exact,
    settled,
    sources,
    scan,
    completed,
    completedBlocks,
  };
}

// Whether a text grown from the view's last render to `length` characters renders again now.
export function rendersAgain(view: MarkdownView, length: number): boolean {
  const growth = length - view.renderedLength;
  const tail = length - view.tailStart;
  const cost = growth + (tail <= maxGrowingTail ? tail : 0);
  return cost <= eagerRenderCost || growth >= cost * renderStepShare;
}

// The view of the message's new text.
export function nextMarkdownView(view: MarkdownView, text: string): MarkdownView {
  if (text === view.text) return view;
  // Equality compares memory at once; `startsWith` goes a character at a time.
  const grew = text.length > view.text.length && text.slice(0, view.text.length) === view.text;
  if (!view.growing && !grew) return markdownView(text);
  // A text that is replaced rather than grown is read afresh.
  if (!grew || !view.scan) return grownView(markdownView(""), text, false);
  if (!rendersAgain(view, text.length)) return { ...view, text, settled: false };
  return grownView(view, text, false);
}

// Whether the view waits for the text to settle: a growing text is rendered whole only then.
export function pendingRender(view: MarkdownView): boolean {
  return !view.settled;
}

// The view once the text has stopped growing: all of it rendered.
export function settledMarkdownView(view: MarkdownView): MarkdownView {
  if (view.settled) return view;
  if (view.exact && view.plainStart === view.text.length) return { ...view, settled: true };
  return grownView(view, view.text, true);
}
