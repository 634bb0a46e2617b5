// Where the blocks of a growing message text end for good: bounds at which the text splits into pieces that
// prepare and split alone exactly as they do within the whole text, whatever is appended after them. The scan
// reads each complete line once, however often the text grows, and resumes where it stopped.
import { isBlank, rawHtmlPattern, startsFreshBlock } from "./markdownBlocks";
import { closesFence, fenceOpening, startsAuthoredSources, type Fence } from "./markdownText";

const frontMatterKeyPattern = /^[A-Za-z_][A-Za-z0-9_.-]*\s*:/;

export type BoundScan = {
  // The start of the next line to read, and how far the search for its end has gone.
  offset: number;
  searched: number;
  // The front matter of the text's first lines: not known until its first line and, when that line is "---", the
  // first closing line have come.
  frontMatter: "first" | "open" | "open-with-key" | "decided";
  fence: Fence | null;
  content: boolean;
  previousBlank: boolean;
  // No bound comes after raw HTML (an open element reaches into later blocks), an authored sources marker (its
  // cut reaches back over the rule before it) or a line end the preparation reads otherwise (a lone "\r").
  stopped: boolean;
  // The start of the piece after the last bound: the text from there on may still change how it splits.
  pieceStart: number;
  // A "]:" anywhere: a definition is seen from every block, so the whole body is one block.
  definition: boolean;
  definitionSearched: number;
};

export const initialBoundScan: BoundScan = {
  offset: 0,
  searched: 0,
  frontMatter: "first",
  fence: null,
  content: false,
  previousBlank: false,
  stopped: false,
  pieceStart: 0,
  definition: false,
  definitionSearched: 0,
};

// The length of the line end before `offset` ("\n" or "\r\n").
export function lineEndBefore(text: string, offset: number): number {
  return offset >= 2 && text[offset - 2] === "\r" ? 2 : 1;
}

// Reads one body line; gives whether a piece ends before it.
function readBodyLine(scan: BoundScan, line: string): boolean {
  const blank = isBlank(line);
  if (scan.fence) {
    if (closesFence(line, scan.fence)) scan.fence = null;
    scan.previousBlank = blank;
    return false;
  }
  if (startsAuthoredSources(line)) {
    scan.stopped = true;
    return false;
  }
  const bound = !blank && scan.content && scan.previousBlank && startsFreshBlock(line);
  scan.fence = fenceOpening(line);
  if (!scan.fence && rawHtmlPattern.test(line)) scan.stopped = true;
  if (!blank) scan.content = true;
  scan.previousBlank = blank;
  return bound;
}

// Whether the start of an unfinished line already shows that a piece ends before it: it starts a block at the margin
// and can become neither a list item nor an authored sources marker, whatever follows.
function startsBlockForGood(scan: BoundScan, start: string): boolean {
  if (scan.fence || !scan.content || !scan.previousBlank || isBlank(start) || !startsFreshBlock(start)) return false;
  if (/^(?:[-+*]|\d{1,9}[.)]?)$/.test(start)) return false;
  const lower = start.toLowerCase();
  return !/^[#`~*_]/.test(start.trimStart()) && !lower.startsWith("sources:") && !"sources:".startsWith(lower);
}

// Reads the text's first lines while its front matter is undecided; gives false while it still is.
function readFrontMatterLine(scan: BoundScan, line: string, next: number): boolean {
  const trimmed = line.trim();
  if (scan.frontMatter === "first") {
    if (line.replace(/^\uFEFF/, "").trim() !== "---") {
      scan.frontMatter = "decided";
      return true;
    }
    scan.frontMatter = "open";
  } else if (trimmed === "---") {
    // Without a key line between the rules there is no front matter: the body starts at the text's start.
    const body = scan.frontMatter === "open-with-key";
    scan.frontMatter = "decided";
    scan.offset = body ? next : 0;
    scan.searched = scan.offset;
    return false;
  } else if (frontMatterKeyPattern.test(trimmed)) {
    scan.frontMatter = "open-with-key";
  }
  scan.offset = next;
  scan.searched = next;
  return false;
}

// Reads the lines of `text` completed since the scan, which stood for a shorter start of the same text; gives the
// next scan and the bounds it found (starts of lines, in order).
export function scanBlockBounds(previous: BoundScan, text: string): { scan: BoundScan; bounds: number[] } {
  const scan = { ...previous };
  const bounds: number[] = [];
  if (!scan.definition) scan.definition = text.indexOf("]:", Math.max(0, scan.definitionSearched - 1)) >= 0;
  scan.definitionSearched = text.length;
  while (!scan.stopped) {
    const end = text.indexOf("\n", Math.max(scan.offset, scan.searched));
    if (end < 0) {
      scan.searched = text.length;
      const start = scan.offset;
      const bound = scan.frontMatter === "decided" && start > scan.pieceStart && start < text.length;
      if (bound && startsBlockForGood(scan, text.slice(start, start + 16))) {
        bounds.push(start);
        scan.pieceStart = start;
      }
      break;
    }
    const start = scan.offset;
    const line = text.slice(start, end > start && text[end - 1] === "\r" ? end - 1 : end);
    const next = end + 1;
    if (line.includes("\r")) {
      scan.stopped = true;
      break;
    }
    if (scan.frontMatter !== "decided") {
      if (!readFrontMatterLine(scan, line, next)) continue;
    }
    const firstLine = start === 0 ? line.replace(/^\uFEFF/, "") : line;
    if (readBodyLine(scan, firstLine) && start > scan.pieceStart) {
      bounds.push(start);
      scan.pieceStart = start;
    }
    scan.offset = next;
    scan.searched = next;
  }
  return { scan, bounds };
}
