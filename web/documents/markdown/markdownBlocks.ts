// Splits message Markdown into top-level blocks that render alone exactly as they do in the whole text,
// so that a growing answer parses only its last block again.
import { closesFence, fenceOpening, type Fence } from "./markdownText";

// A definition ("[label]: ..." or "[^note]: ...") is seen from every block, wherever it stands.
export const definitionPattern = /\]:/;
// Raw HTML is parsed as one document after the Markdown, so an open element reaches into later blocks;
// the pattern also takes autolinks and escaped brackets, which only costs the splits after them.
export const rawHtmlPattern = /<[A-Za-z/!?]/;
// A list item after a blank line joins the list above it and makes it loose.
const listItemPattern = /^(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)/;

export function isBlank(line: string): boolean {
  return line.trim() === "";
}

// A blank line ends every open block but a top-level fence or raw HTML when the next line starts at the margin and
// starts no list item: indented lines may continue a list item or an indented code block.
export function startsFreshBlock(line: string): boolean {
  return !/^[ \t]/.test(line) && !listItemPattern.test(line);
}

export function splitMarkdownBlocks(body: string): string[] {
  if (definitionPattern.test(body)) return [body];
  const lines = body.split("\n");
  const blocks: string[] = [];
  let start = 0;
  let content = false;
  let fence: Fence | null = null;
  for (let index = 0; index < lines.length; index += 1) {
    const line = lines[index]!;
    if (fence) {
      if (closesFence(line, fence)) fence = null;
      continue;
    }
    const blank = isBlank(line);
    if (!blank && content && index > 0 && isBlank(lines[index - 1]!) && startsFreshBlock(line)) {
      blocks.push(lines.slice(start, index).join("\n"));
      start = index;
    }
    fence = fenceOpening(line);
    if (!fence && rawHtmlPattern.test(line)) {
      // Everything from the block holding raw HTML on stays one block.
      blocks.push(lines.slice(start).join("\n"));
      return blocks;
    }
    if (!blank) content = true;
  }
  blocks.push(lines.slice(start).join("\n"));
  return blocks;
}
