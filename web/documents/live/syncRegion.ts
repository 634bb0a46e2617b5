// Finds the data-sync-root element in a document's HTML text, without parsing it into a tree, so that
// everything outside the element stays byte for byte as written.

export type Region = { start: number; end: number };

type Tag = { name: string; closing: boolean; end: number; attributes: string[]; selfClosing: boolean };

const rawTextElements = new Set(["script", "style"]);

// Reads the tag starting at `start` ("<" or "</" then a letter); null when it never ends.
function readTag(text: string, start: number): Tag | null {
  const closing = text[start + 1] === "/";
  let position = start + (closing ? 2 : 1);
  const nameMatch = /^[A-Za-z][A-Za-z0-9]*/.exec(text.slice(position, position + 64));
  if (!nameMatch) return null;
  const name = nameMatch[0];
  position += name.length;
  const attributes: string[] = [];
  while (position < text.length) {
    const character = text[position]!;
    if (character === ">") {
      const selfClosing = text[position - 1] === "/";
      return { name, closing, end: position + 1, attributes, selfClosing };
    }
    if (/[\s/]/.test(character)) {
      position += 1;
      continue;
    }
    const attribute = /^[^\s/>=]+/.exec(text.slice(position, position + 256));
    if (!attribute) return null;
    attributes.push(attribute[0].toLowerCase());
    position += attribute[0].length;
    while (/\s/.test(text[position] ?? "")) position += 1;
    if (text[position] !== "=") continue;
    position += 1;
    while (/\s/.test(text[position] ?? "")) position += 1;
    const quote = text[position];
    if (quote === '"' || quote === "'") {
      // A ">" inside a quoted value does not end the tag.
      const close = text.indexOf(quote, position + 1);
      if (close < 0) return null;
      position = close + 1;
    } else {
      while (position < text.length && !/[\s>]/.test(text[position]!)) position += 1;
    }
  }
  return null;
}

type Token = { kind: "tag"; start: number; tag: Tag } | { kind: "unsure" };

// Walks the tags of the text, skipping comments and the contents of script and style elements.
function* tags(text: string): Generator<Token> {
  let position = 0;
  while (position < text.length) {
    const open = text.indexOf("<", position);
    if (open < 0) return;
    if (text.startsWith("<!--", open)) {
      const close = text.indexOf("-->", open + 4);
      if (close < 0) {
        yield { kind: "unsure" };
        return;
      }
      position = close + 3;
      continue;
    }
    if (!/^<\/?[A-Za-z]/.test(text.slice(open, open + 3))) {
      position = open + 1;
      continue;
    }
    const tag = readTag(text, open);
    if (!tag) {
      yield { kind: "unsure" };
      return;
    }
    yield { kind: "tag", start: open, tag };
    position = tag.end;
    const lower = tag.name.toLowerCase();
    if (!tag.closing && !tag.selfClosing && rawTextElements.has(lower)) {
      const closePattern = new RegExp(`</${lower}[\\s>/]`, "i");
      const rest = closePattern.exec(text.slice(position));
      if (!rest) {
        yield { kind: "unsure" };
        return;
      }
      position += rest.index;
    }
  }
}

// The span of the first element carrying data-sync-root, from its opening tag to its matching closing tag.
// Opening tags of the same name count in any case; closing tags only when written in lower case. Where the
// text cannot be read for sure (an unclosed comment, quote or script), there is no region.
export function findSyncRootRegion(text: string): Region | null {
  let root: { name: string; start: number } | null = null;
  let depth = 0;
  for (const token of tags(text)) {
    if (token.kind === "unsure") return null;
    const { tag, start } = token;
    if (!root) {
      if (!tag.closing && tag.attributes.includes("data-sync-root")) {
        root = { name: tag.name.toLowerCase(), start };
        depth = 1;
      }
      continue;
    }
    if (tag.closing) {
      if (tag.name !== root.name) continue;
      depth -= 1;
      if (depth === 0) return { start: root.start, end: tag.end };
    } else if (tag.name.toLowerCase() === root.name) {
      depth += 1;
    }
  }
  return null;
}

export function syncRootHtmlOf(text: string): string | null {
  const region = findSyncRootRegion(text);
  return region ? text.slice(region.start, region.end) : null;
}

// Sliced by index: the replacement is user text, and String.replace would expand "$&" and friends in it.
export function replaceSyncRoot(text: string, html: string): string | null {
  const region = findSyncRootRegion(text);
  if (!region) return null;
  return text.slice(0, region.start) + html + text.slice(region.end);
}

export function hasSyncRoot(text: string): boolean {
  return text.includes("data-sync-root");
}
