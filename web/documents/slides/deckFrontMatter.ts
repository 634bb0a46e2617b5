// The front matter of a slide deck: whether a Markdown document is a deck, and its theme values.
import { isHtmlDocument, type SavableDocument } from "../saveDocument";
import { normalizeLineEnds } from "../markdown/markdownText";

export type DeckFrontMatter = {
  theme: "light" | "dark" | null;
  accent: string | null;
  accentFg: string | null;
  font: string | null;
};

function frontMatterLines(content: string): string[] {
  const lines = normalizeLineEnds(content.replace(/^\uFEFF/, "")).split("\n");
  if (lines[0]?.trim() !== "---") return [];
  const closing = lines.findIndex((line, index) => index > 0 && line.trim() === "---");
  return closing < 0 ? [] : lines.slice(1, closing);
}

// Spaces after the colon go first, so that an unquoted "#" colour is not taken for a comment.
function valueOf(raw: string): string {
  let value = raw.trimStart();
  const comment = value.indexOf(" #");
  if (comment >= 0) value = value.slice(0, comment);
  value = value.trim();
  const quoted = /^(["'])(.*)\1$/.exec(value);
  return quoted ? quoted[2]!.trim() : value;
}

function entries(content: string): Map<string, string[]> {
  const values = new Map<string, string[]>();
  for (const line of frontMatterLines(content)) {
    const match = /^\s*([A-Za-z_]+)\s*:(.*)$/.exec(line);
    if (!match) continue;
    const key = match[1]!.toLowerCase();
    const value = valueOf(match[2]!);
    if (!value) continue;
    values.set(key, [...(values.get(key) ?? []), value]);
  }
  return values;
}

const colourPattern = /^(?:#[0-9a-fA-F]{3,8}|(?:rgba?|hsla?|oklch)\([^)]*\)|[A-Za-z]{1,30})$/;

export function isDeckColour(value: string): boolean {
  if (/[;{}\\<>]/.test(value) || /url\(/i.test(value)) return false;
  return colourPattern.test(value);
}

export function isDeckFont(value: string): boolean {
  return /^[A-Za-z0-9 ,"'()-]+$/.test(value);
}

function firstValid(values: string[] | undefined, valid: (value: string) => boolean): string | null {
  return values?.find(valid) ?? null;
}

export function parseDeckFrontMatter(content: string): DeckFrontMatter {
  const values = entries(content);
  const theme = firstValid(values.get("theme"), (v) => v === "light" || v === "dark") as DeckFrontMatter["theme"];
  return {
    theme,
    accent: firstValid(values.get("accent"), isDeckColour),
    accentFg: firstValid([...(values.get("accentfg") ?? []), ...(values.get("accent_fg") ?? [])], isDeckColour),
    font: firstValid(values.get("font"), isDeckFont),
  };
}

export function isSlideDeckDocument(document: SavableDocument): boolean {
  if (isHtmlDocument(document)) return false;
  return (
    entries(document.content ?? "")
      .get("deck")
      ?.includes("reveal") ?? false
  );
}

// One rule on the deck root for the values present; none without any.
export function frontMatterRule(frontMatter: DeckFrontMatter): string {
  const declarations: string[] = [];
  if (frontMatter.accent) declarations.push(`--kvn-accent: ${frontMatter.accent};`);
  if (frontMatter.accentFg) declarations.push(`--kvn-accent-fg: ${frontMatter.accentFg};`);
  if (frontMatter.font)
    declarations.push(`--kvn-font-sans: ${frontMatter.font},ui-sans-serif,-apple-system,sans-serif;`);
  return declarations.length ? `.reveal { ${declarations.join(" ")} }` : "";
}
