// Text preparation of message Markdown: front matter, wiki links, authored sources and the two link schemes.

export const wikiLinkScheme = "#korvane-wiki:";
export const citationLinkScheme = "#korvane-citation:";

export type WikiToken = { target: string; label: string };

export type AuthoredSource = { index: number; title: string; target: string };

export type AuthoredSplit = { body: string; sources: AuthoredSource[] };

const frontMatterKeyPattern = /^[A-Za-z_][A-Za-z0-9_.-]*\s*:/;

export function normalizeLineEnds(text: string): string {
  return text.replace(/\r\n?/g, "\n");
}

// A leading "---" block counts as front matter only when it holds at least one key line.
export function stripFrontMatter(text: string): string {
  const normalized = normalizeLineEnds(text.replace(/^\uFEFF/, ""));
  const lines = normalized.split("\n");
  if (lines[0]?.trim() !== "---") return normalized;
  const closing = lines.findIndex((line, index) => index > 0 && line.trim() === "---");
  if (closing < 0) return normalized;
  const inner = lines.slice(1, closing);
  if (!inner.some((line) => frontMatterKeyPattern.test(line.trim()))) return normalized;
  return lines.slice(closing + 1).join("\n");
}

// Parens are encoded too: the address goes into a Markdown link destination, where a stray ")" would end it.
export function encodeLinkTarget(target: string): string {
  return encodeURIComponent(target).replace(/\(/g, "%28").replace(/\)/g, "%29");
}

export function wikiHref(target: string): string {
  return wikiLinkScheme + encodeLinkTarget(target);
}

export function citationHref(numbers: number[]): string {
  return citationLinkScheme + encodeLinkTarget(numbers.join(","));
}

// The inside of "[[...]]": target before the first "|", label after it (or the target). Empty target: no link.
export function parseWikiInner(inner: string): WikiToken | null {
  const bar = inner.indexOf("|");
  const target = (bar < 0 ? inner : inner.slice(0, bar)).trim();
  if (!target) return null;
  const label = bar < 0 ? "" : inner.slice(bar + 1).trim();
  return { target, label: label || target };
}

function escapeLinkText(label: string): string {
  return label.replace(/[\\[\]]/g, (character) => `\\${character}`);
}

const wikiLinkPattern = /\[\[([^\]]*)\]\]/g;

function rewriteWikiLinksInProse(text: string): string {
  return text.replace(wikiLinkPattern, (whole, inner: string) => {
    const token = parseWikiInner(inner);
    if (!token) return whole;
    return `[${escapeLinkText(token.label)}](${wikiHref(token.target)})`;
  });
}

// Rewrites wiki links outside inline code spans of one line.
function rewriteWikiLinksInLine(line: string): string {
  let result = "";
  let position = 0;
  const codeSpan = /(`+)([\s\S]*?[^`])\1(?!`)|(`+)/g;
  for (let match = codeSpan.exec(line); match; match = codeSpan.exec(line)) {
    if (match[3] !== undefined) continue; // a run of backticks with no partner is literal text
    result += rewriteWikiLinksInProse(line.slice(position, match.index)) + match[0];
    position = match.index + match[0].length;
  }
  return result + rewriteWikiLinksInProse(line.slice(position));
}

export type Fence = { marker: string; length: number };

const fenceOpenPattern = /^ {0,3}(`{3,}|~{3,})/;

export function fenceOpening(line: string): Fence | null {
  const match = fenceOpenPattern.exec(line);
  if (!match?.[1]) return null;
  const marker = match[1];
  // A backtick fence's info text may not hold a backtick.
  if (marker[0] === "`" && line.slice(match[0].length).includes("`")) return null;
  return { marker: marker[0]!, length: marker.length };
}

export function closesFence(line: string, fence: Fence): boolean {
  const match = /^ {0,3}(`{3,}|~{3,})\s*$/.exec(line);
  return !!match?.[1] && match[1][0] === fence.marker && match[1].length >= fence.length;
}

// A fence whose info starts with the diagram language, as the rendered code's class names it.
const diagramFencePattern = /^ {0,3}(?:`{3,}|~{3,})[ \t]*(?:mermaid|mmd)(?:[ \t]|$)/;

// The code of a diagram fence that is still open at the end of the text, or null.
export function openDiagramCode(text: string): string | null {
  const lines = text.split("\n");
  let fence: Fence | null = null;
  let opening = 0;
  lines.forEach((line, index) => {
    if (fence) {
      if (closesFence(line, fence)) fence = null;
      return;
    }
    fence = fenceOpening(line);
    opening = index;
  });
  if (!fence || !diagramFencePattern.test(lines[opening]!)) return null;
  return lines.slice(opening + 1).join("\n");
}

function isIndentedCode(line: string): boolean {
  return /^(?: {4}|\t)/.test(line) && line.trim() !== "";
}

// Lines inside fenced blocks (``` or ~~~), indented code blocks and inline code keep their wiki brackets.
export function rewriteWikiLinks(text: string): string {
  const lines = text.split("\n");
  let fence: Fence | null = null;
  let previousBlank = true;
  let inIndentedCode = false;
  return lines
    .map((line) => {
      if (fence) {
        if (closesFence(line, fence)) fence = null;
        return line;
      }
      const opening = fenceOpening(line);
      if (opening) {
        fence = opening;
        previousBlank = false;
        inIndentedCode = false;
        return line;
      }
      const blank = line.trim() === "";
      // An indented line starts a code block only after a blank line; it cannot interrupt a paragraph.
      if (isIndentedCode(line) && (previousBlank || inIndentedCode)) {
        inIndentedCode = true;
        previousBlank = false;
        return line;
      }
      if (!blank) inIndentedCode = false;
      previousBlank = blank;
      return rewriteWikiLinksInLine(line);
    })
    .join("\n");
}

const horizontalRulePattern = /^ {0,3}(?:(?:-[ \t]*){3,}|(?:\*[ \t]*){3,}|(?:_[ \t]*){3,})$/;
const sourcesHeadingPattern = /^ {0,3}#{1,6}\s+sources\s*:?\s*#*\s*$/i;
const sourcesFencePattern = /^ {0,3}(`{3,}|~{3,})\s*sources\s*$/i;
const sourceEntryPattern = /^\[(\d+)\]\s+(.+)$/;
const sourceTargetPattern = /^(.*?) [\u2014\u2013] ((?:https?:\/\/|mailto:|\[\[).*)$/;

type SourcesMarker = { line: number; entries: string[] };

function unwrapStrong(line: string): string {
  const match = /^(\*\*|__)(.*)\1(.*)$/.exec(line);
  if (match) return `${match[2]}${match[3]}`;
  return line;
}

function findSourcesMarker(lines: string[]): SourcesMarker | null {
  let fence: Fence | null = null;
  for (let index = 0; index < lines.length; index += 1) {
    const line = lines[index]!;
    if (fence) {
      if (closesFence(line, fence)) fence = null;
      continue;
    }
    const sourcesFence = sourcesFencePattern.exec(line);
    if (sourcesFence) {
      const opened = fenceOpening(line)!;
      const rest = lines.slice(index + 1);
      const close = rest.findIndex((entry) => closesFence(entry, opened));
      return { line: index, entries: close < 0 ? rest : rest.slice(0, close) };
    }
    const opening = fenceOpening(line);
    if (opening) {
      fence = opening;
      continue;
    }
    const trimmed = line.trim();
    if (sourcesHeadingPattern.test(line)) return { line: index, entries: lines.slice(index + 1) };
    const unwrapped = unwrapStrong(trimmed);
    if (/^sources:/i.test(unwrapped)) {
      return { line: index, entries: [unwrapped.slice("sources:".length), ...lines.slice(index + 1)] };
    }
  }
  return null;
}

// Whether a line outside a fenced block is the first sources marker's line.
export function startsAuthoredSources(line: string): boolean {
  if (sourcesFencePattern.test(line)) return true;
  if (fenceOpening(line)) return false;
  return sourcesHeadingPattern.test(line) || /^sources:/i.test(unwrapStrong(line.trim()));
}

function parseSourceEntries(entries: string[]): AuthoredSource[] {
  const sources: AuthoredSource[] = [];
  for (const entry of entries) {
    const match = sourceEntryPattern.exec(entry.trim());
    if (!match) continue;
    const index = Number(match[1]);
    const rest = match[2]!;
    const split = sourceTargetPattern.exec(rest);
    if (split) sources.push({ index, title: split[1]!.trim(), target: split[2]!.trim() });
    else sources.push({ index, title: rest.trim(), target: "" });
  }
  return sources;
}

// Cuts an authored sources block (and everything after its marker) off the text and reads its entries.
export function splitAuthoredSources(text: string): AuthoredSplit {
  const lines = normalizeLineEnds(text).split("\n");
  const marker = findSourcesMarker(lines);
  if (!marker) return { body: lines.join("\n"), sources: [] };
  const before = lines.slice(0, marker.line);
  while (before.length > 0 && before.at(-1)!.trim() === "") before.pop();
  if (before.length > 0 && horizontalRulePattern.test(before.at(-1)!)) before.pop();
  return { body: before.join("\n").replace(/\s+$/, ""), sources: parseSourceEntries(marker.entries) };
}

export type PreparedMarkdown = AuthoredSplit;

// The authored sources are split off before wiki links are rewritten, so that an entry's "[[...]]" target
// survives as written; the shown body is the same either way.
export function prepareMessageMarkdown(text: string): PreparedMarkdown {
  const split = splitAuthoredSources(stripFrontMatter(text));
  return { body: rewriteWikiLinks(split.body), sources: split.sources };
}

// The same for a piece of a text that starts at one of its block bounds, after its start: no front matter.
export function prepareMessageMarkdownPiece(text: string): PreparedMarkdown {
  const split = splitAuthoredSources(normalizeLineEnds(text));
  return { body: rewriteWikiLinks(split.body), sources: split.sources };
}

// Citation numbers: positive integers, repeats dropped, first order kept.
export function parseCitationNumbers(list: string): number[] {
  const numbers: number[] = [];
  for (const part of list.split(",")) {
    const trimmed = part.trim();
    if (!/^\d+$/.test(trimmed)) continue;
    const value = Number(trimmed);
    if (value > 0 && !numbers.includes(value)) numbers.push(value);
  }
  return numbers;
}

export type TextToken =
  | { kind: "text"; value: string }
  | { kind: "wiki"; target: string; label: string }
  | { kind: "citation"; numbers: number[] };

const citationPattern = /\[\s*(?:citation\s*:\s*)?([\d,\s]+)\]/gi;

function nextWiki(text: string, from: number): { start: number; end: number; token: WikiToken } | null {
  let start = text.indexOf("[[", from);
  while (start >= 0) {
    const close = text.indexOf("]]", start + 2);
    if (close < 0) return null;
    const token = parseWikiInner(text.slice(start + 2, close));
    if (token && !token.target.includes("]")) return { start, end: close + 2, token };
    start = text.indexOf("[[", start + 1);
  }
  return null;
}

function nextCitation(text: string, from: number): { start: number; end: number; numbers: number[] } | null {
  citationPattern.lastIndex = from;
  for (let match = citationPattern.exec(text); match; match = citationPattern.exec(text)) {
    const numbers = parseCitationNumbers(match[1]!);
    if (numbers.length > 0) return { start: match.index, end: match.index + match[0].length, numbers };
  }
  return null;
}

// Splits a text into plain runs, wiki tokens and citation tokens; the earliest token wins, wiki on a tie.
export function tokenizeText(text: string): TextToken[] {
  const tokens: TextToken[] = [];
  let position = 0;
  while (position < text.length) {
    const wiki = nextWiki(text, position);
    const citation = nextCitation(text, position);
    const useWiki = wiki && (!citation || wiki.start <= citation.start);
    const found = useWiki ? wiki : citation;
    if (!found) break;
    if (found.start > position) tokens.push({ kind: "text", value: text.slice(position, found.start) });
    if (useWiki) tokens.push({ kind: "wiki", target: wiki.token.target, label: wiki.token.label });
    else tokens.push({ kind: "citation", numbers: citation!.numbers });
    position = found.end;
  }
  if (position < text.length) tokens.push({ kind: "text", value: text.slice(position) });
  return tokens;
}

// Reads the payload of one of the two link schemes, or null when the address uses neither.
export function readSchemeLink(href: string | undefined): { kind: "wiki" | "citation"; payload: string } | null {
  if (!href) return null;
  if (href.startsWith(wikiLinkScheme)) return { kind: "wiki", payload: href.slice(wikiLinkScheme.length) };
  if (href.startsWith(citationLinkScheme)) return { kind: "citation", payload: href.slice(citationLinkScheme.length) };
  return null;
}

export function safeDecode(text: string): string | null {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

const safeLinkPattern = /^(?:https?:|mailto:)/i;

// Ordinary links keep only web and mail addresses.
export function safeLinkHref(href: string | undefined): string {
  return href && safeLinkPattern.test(href.trim()) ? href.trim() : "#";
}

export const inPageImagePattern = /^(?:data|blob):/i;

// Images load from the server in use and from the page's own data only, so that showing a text sends nothing to
// another host.
export function isLoadableImage(src: string | undefined, serverOrigin: string | null): boolean {
  const address = src?.trim();
  if (!address) return false;
  if (inPageImagePattern.test(address)) return true;
  if (!serverOrigin) return false;
  try {
    return new URL(address).origin === new URL(serverOrigin).origin;
  } catch {
    return false;
  }
}

const wholeWikiPattern = /^\[\[([^\]]*)\]\]$/;

export type CitationTarget = { kind: "url"; href: string } | { kind: "wiki"; target: string } | { kind: "none" };

// How an authored entry's target (or, when empty, its title) can be opened.
export function authoredCitationTarget(source: AuthoredSource): CitationTarget {
  const value = (source.target || source.title).trim();
  if (/^(?:https?:\/\/|mailto:)/i.test(value)) return { kind: "url", href: value };
  const wiki = wholeWikiPattern.exec(value);
  if (wiki) {
    const token = parseWikiInner(wiki[1]!);
    if (token) return { kind: "wiki", target: token.target };
  }
  return { kind: "none" };
}
