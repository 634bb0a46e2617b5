// What of a message's Markdown is rendered: all of a text shown as it is; of a text that grows where it stands
// (a streamed answer), the pieces it has completed for good and its unfinished last piece, the rest shown plain
// until the next render. Once the text stops growing, all of it renders as the whole text does, but for a piece
// too long to parse without holding the page up (`maxParsedPiece`): that one stays plain, with all of its text.
//
// No render goes over the whole text. A scan reads each line once and finds where pieces end for good
// (`growingBlockBounds`); a completed piece is prepared and split once and keeps its parsed blocks. The unfinished
// piece is parsed again while it is at most `maxGrowingTail` long, once it has grown by a share of that parse (a
// render is then paid for by the growth before it); longer, it is shown plain until it ends. A text too long to
// parse at once that is shown as it is renders the same way, as if it grew at each render by as much as one
// render parses, its unfinished piece shown plain until the last.
import { initialBoundScan, lineEndBefore, scanBlockBounds, type BoundScan } from "./growingBlockBounds";
import { splitMarkdownBlocks } from "./markdownBlocks";
import {
  closesFence,
  fenceOpening,
  prepareMessageMarkdown,
  prepareMessageMarkdownPiece,
  type AuthoredSource,
  type Fence,
} from "./markdownText";

// Below this cost, in characters parsed, a growing text renders on every change.
export const eagerRenderCost = 8 * 1024;
// A costlier text renders again once it has grown by this share of its render's cost.
export const renderStepShare = 1 / 4;
// The longest unfinished piece that is parsed again as it grows.
export const maxGrowingTail = 16 * 1024;
// The longest piece that is parsed at all, the longest text shown as it is that is parsed at once, and the most a
// render of a longer one parses: Markdown dense with links, emphasis and citations costs the desktop program's
// main thread about 30 ms a KB on a quiet machine, Chromium's about half that, so that this stays well under a
// second in both.
export const maxParsedPiece = 16 * 1024;

// What parsing a text costs, in characters of prose: the lines of a fenced code block become one text of the
// tree, at a small part of that cost (taken as a quarter), so that a long code block or diagram is still drawn.
export function parseWeight(text: string): number {
  if (!text.includes("```") && !text.includes("~~~")) return text.length;
  let fence: Fence | null = null;
  let weight = 0;
  for (const line of text.split("\n")) {
    if (fence) {
      weight += (line.length + 1) / 4;
      if (closesFence(line, fence)) fence = null;
    } else {
      weight += line.length + 1;
      fence = fenceOpening(line);
    }
  }
  return weight;
}

const tooLongToParse = (text: string) => text.length > maxParsedPiece && parseWeight(text) > maxParsedPiece;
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
  // Whether a long text shown as it is has yet to be rendered beyond `renderedLength`, a step at a time.
  opening: boolean;
  sources: AuthoredSource[];
  // The scan of a growing text and the pieces it completed (shown unless a definition makes the text one block).
  scan: BoundScan | null;
  completed: MarkdownPiece[][];
  completedBlocks: number;
};

const noPieces: MarkdownPiece[][] = [];

export function markdownView(text: string): MarkdownView {
  if (tooLongToParse(text)) return steppedView(emptyView, text);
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
    opening: false,
    sources: prepared.sources,
    scan: null,
    completed: noPieces,
    completedBlocks: 0,
  };
}

// The text shown plain, in pieces of about this length that keep their bounds while it grows, so that only the
// last one changes (and is laid out again). A piece ends at a white space, so no word is cut.
export const plainPieceLength = 16 * 1024;

// `origin`: pieces end past multiples of their length from there rather than from the start, so that a start that
// moves on (a long text shown as it is, rendered a step at a time) changes only the first piece.
export function splitPlainText(text: string, start = 0, origin?: number): string[] {
  const pieces: string[] = [];
  const space = /\s/g;
  while (start < text.length) {
    space.lastIndex =
      origin === undefined
        ? start + plainPieceLength
        : origin + (Math.floor((start - origin) / plainPieceLength) + 1) * plainPieceLength;
    const end = space.exec(text)?.index ?? text.length;
    pieces.push(text.slice(start, end + 1));
    start = end + 1;
  }
  return pieces;
}

export function plainPieces(view: MarkdownView): string[] {
  return splitPlainText(view.text, view.plainStart, view.opening ? 0 : undefined);
}

function preparePiece(source: string, start: number) {
  return start === 0 ? prepareMessageMarkdown(source) : prepareMessageMarkdownPiece(source);
}

function completedPiece(text: string, start: number, end: number, firstBlock: number): MarkdownPiece {
  const source = text.slice(start, end);
  const prepared = preparePiece(text.slice(start, end - lineEndBefore(text, end)), start);
  const blocks = splitMarkdownBlocks(prepared.body);
  return { source, blocks, firstBlock, plain: tooLongToParse(source) ? splitPlainText(source) : null };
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

// Kept when unchanged: the rendered message hands its sources down, and a new list would draw every block again.
function sameSources(a: AuthoredSource[], b: AuthoredSource[]): boolean {
  return (
    a.length === b.length &&
    a.every((source, index) => {
      const other = b[index]!;
      return source.index === other.index && source.title === other.title && source.target === other.target;
    })
  );
}

// Renders the grown text from the view's scan on (a fresh scan for a view that has none); `settled`: the text has
// stopped growing, so that all of it is rendered; `parseTail`: the unfinished piece is parsed while that is cheap.
function grownView(view: MarkdownView, text: string, settled: boolean, parseTail = true): MarkdownView {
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
  // Once the text settles, the unfinished piece is as long as it gets: it is parsed unless it is too long for that.
  const parsedLength = settled ? maxParsedPiece : maxGrowingTail;
  // A definition makes the whole body one block: rendered so while that is cheap. Longer, each piece is parsed
  // alone: a reference then shows as its text outside the definition's piece.
  const whole = scan.definition && (settled ? !tooLongToParse(text) : text.length <= parsedLength);
  const tailStart = whole ? 0 : scan.pieceStart;
  const firstBlock = whole ? 0 : completedBlocks;
  const groups = whole ? noPieces : completed;
  let tail: MarkdownPiece | null = null;
  let sources = view.sources;
  if (settled || (parseTail && text.length - tailStart <= parsedLength)) {
    const source = text.slice(tailStart);
    const prepared = preparePiece(source, tailStart);
    // The rest of the text may be only what the sources marker cuts off.
    const blocks = prepared.body === "" && firstBlock > 0 ? [] : splitMarkdownBlocks(prepared.body);
    const plain = settled ? tooLongToParse(source) : source.length > parsedLength;
    tail = { source, blocks, firstBlock, plain: plain ? splitPlainText(source) : null };
    if (!sameSources(sources, prepared.sources)) sources = prepared.sources;
  }
  const exact =
    tail !== null &&
    !tail.plain &&
    (!scan.definition || whole) &&
    groups.every((group) => group.every((p) => !p.plain));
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
    opening: false,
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

const emptyView = markdownView("");

// The view of the message's new text.
export function nextMarkdownView(view: MarkdownView, text: string): MarkdownView {
  if (text === view.text) return view;
  // Equality compares memory at once; `startsWith` goes a character at a time.
  const grew = text.length > view.text.length && text.slice(0, view.text.length) === view.text;
  if (!view.growing && !grew) return markdownView(text);
  // A text that is replaced rather than grown is read afresh; a long one a step at a time.
  if (!grew || !view.scan) return tooLongToParse(text) ? markdownView(text) : grownView(emptyView, text, false);
  // A long text that is still being rendered a step at a time goes on so, to its new end.
  if (view.opening) return { ...view, text };
  if (!rendersAgain(view, text.length)) return { ...view, text, settled: false };
  return grownView(view, text, false);
}

// The view with its text rendered one step further than `view` (none for a fresh view), or all of it when that
// is the last step. A step reaches `maxParsedPiece` past the unfinished piece's start, so that the pieces it
// completes, which it parses, are no longer than that together; past the text rendered when that piece is longer
// (it stays plain).
function steppedView(view: MarkdownView, text: string): MarkdownView {
  const pieceStart = view.scan?.pieceStart ?? 0;
  let end = Math.max(pieceStart + maxParsedPiece, view.renderedLength + 1);
  if (end === view.renderedLength + 1) end = view.renderedLength + maxParsedPiece;
  if (end >= text.length) return grownView(view, text, true);
  // At a line end where the step has one, so that the scan reads whole lines; never inside a character.
  const lineEnd = text.lastIndexOf("\n", end - 1);
  if (lineEnd >= view.renderedLength) end = lineEnd + 1;
  else if (/[\uD800-\uDBFF]/.test(text[end - 1]!)) end -= 1;
  return { ...grownView(view, text.slice(0, end), false, false), text, opening: true };
}

// Whether the view waits to render more of its text: the next step of a long text shown as it is, or all of a
// growing text once it has settled.
export function pendingRender(view: MarkdownView): boolean {
  return !view.settled;
}

// The view after its next render while the text stands: one step further while a long text shown as it is is
// being rendered, else all of it, the text being taken to have stopped growing.
export function settledMarkdownView(view: MarkdownView): MarkdownView {
  if (view.settled) return view;
  if (view.opening) return steppedView(view, view.text);
  if (view.exact && view.plainStart === view.text.length) return { ...view, settled: true };
  return grownView(view, view.text, true);
}
