// Rules for the paths that citations, wiki links and the file tree hand to the document opener.
// Plain functions of strings: no React, no requests.
import type { CitationSource } from "../shared/documentTargets";

export type { CitationSource } from "../shared/documentTargets";

export type AssetKind = "image" | "pdf" | "other";

// Areas a citation may never open directly: other users' spaces, the agents' own files, raw drops and
// the storage form of secret folders.
export const blockedCitationRoots: readonly string[] = ["users", ".agents", "raw", "folders"];

// How many rounds of percent-decoding a path may take before it counts as an evasion.
const decodingLevels = 3;

const urlSchemePattern = /^[a-z][a-z0-9+.-]*:/i;
const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

export function hasUrlScheme(text: string): boolean {
  return urlSchemePattern.test(text);
}

export function isUuidLike(text: string): boolean {
  return uuidPattern.test(text);
}

function hasForbiddenCharacter(text: string): boolean {
  return text.includes("\\") || text.includes("\0");
}

function hasOnlyPlainSegments(text: string): boolean {
  return text.split("/").every((segment) => segment !== "" && segment !== "." && segment !== "..");
}

function decodeOrNull(text: string): string | null {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

// Tests the text and each decoding of it, so that "%2e%2e" or "r%61w" cannot slip a refused form past the rules.
function passesAtEveryLevel(text: string, levelPasses: (level: string) => boolean): boolean {
  let level = text;
  for (let round = 0; round < decodingLevels; round += 1) {
    if (!levelPasses(level)) return false;
    const decoded = decodeOrNull(level);
    if (decoded === null) return false;
    if (decoded === level) return true;
    level = decoded;
  }
  return false;
}

function citationLevelPasses(level: string): boolean {
  if (level === "" || level.startsWith("/") || level.endsWith("/")) return false;
  if (hasForbiddenCharacter(level) || !hasOnlyPlainSegments(level)) return false;
  const root = level.split("/", 1)[0]!.toLowerCase();
  return !blockedCitationRoots.includes(root);
}

export function isOpenableCitationPath(text: string): boolean {
  return passesAtEveryLevel(text, citationLevelPasses);
}

export function isOpenableReferencePath(text: string): boolean {
  if (text === "" || text.startsWith("/") || hasForbiddenCharacter(text)) return false;
  return passesAtEveryLevel(text, hasOnlyPlainSegments);
}

// The decoded, cleaned form a wiki reference is read in; null when it cannot name a path.
export function normalizeReferencePath(text: string): string | null {
  if (text === "" || text.startsWith("/") || hasForbiddenCharacter(text)) return null;
  const trimmed = text.replace(/\/+$/, "");
  if (trimmed === "") return null;
  const segments: string[] = [];
  for (const raw of trimmed.split("/")) {
    const segment = decodeOrNull(raw) ?? raw;
    if (segment === "") return null;
    if (segment === ".") continue;
    if (segment === "..") {
      // Climbing above the root is refused, not clamped.
      if (segments.length === 0) return null;
      segments.pop();
      continue;
    }
    segments.push(segment);
  }
  return segments.length > 0 ? segments.join("/") : null;
}

function unique(values: readonly string[]): string[] {
  return [...new Set(values)];
}

// Answers name team workspaces as workspace/{team}/{rest}; the store may keep them at {rest}.
export function workspacePathVariants(path: string): string[] {
  const match = /^workspace\/[^/]+\/(.+)$/.exec(path);
  return unique(match ? [path, match[1]!] : [path]);
}

export function lastPathSegment(path: string | null | undefined): string {
  return (
    (path ?? "")
      .split("/")
      .filter((segment) => segment !== "")
      .at(-1) ?? ""
  );
}

// Where a wiki reference may live: beside its document first, then from the root.
export function referenceLookupPaths(reference: string, basePath?: string | null): string[] {
  const found: (string | null)[] = [];
  if (basePath && !reference.startsWith("/") && !hasUrlScheme(reference) && !isUuidLike(reference)) {
    const folder = basePath
      .split("/")
      .filter((segment) => segment !== "")
      .slice(0, -1)
      .join("/");
    found.push(normalizeReferencePath(folder ? `${folder}/${reference}` : reference));
  }
  found.push(normalizeReferencePath(reference));
  const paths = unique(found.filter((path): path is string => path !== null));
  return unique(paths.flatMap(workspacePathVariants));
}

// The kind of preview a content type gets; null when the type says nothing.
export function assetKindOf(contentType: string | null | undefined): AssetKind | null {
  const type = (contentType ?? "").split(";", 1)[0]!.trim().toLowerCase();
  if (type === "") return null;
  if (type.startsWith("image/")) return "image";
  if (type === "application/pdf") return "pdf";
  return "other";
}

export type DocumentTextKind = "markdown" | "plain";

const markdownExtensions = new Set(["md", "markdown", "mdx"]);
const plainTextExtensions = new Set(["txt", "text", "log", "csv", "tsv", "json", "yaml", "yml", "xml", "ini", "toml"]);
const plainTextTypes = new Set(["application/json", "application/yaml", "application/x-yaml", "application/xml"]);

// How the reader shows a text document that is neither a live HTML document nor a slide deck. The name's
// ending decides first, as the server may type every text it stores as Markdown; then the content type. A
// document with neither is one of the workspace's notes, which are Markdown.
export function documentTextKind(path: string, contentType: string | null | undefined): DocumentTextKind {
  const extension = /\.([a-z0-9]+)$/i.exec(lastPathSegment(path))?.[1]?.toLowerCase() ?? "";
  if (markdownExtensions.has(extension)) return "markdown";
  if (plainTextExtensions.has(extension)) return "plain";
  const type = (contentType ?? "").split(";", 1)[0]!.trim().toLowerCase();
  if (type === "text/markdown" || type === "text/x-markdown") return "markdown";
  if ((type.startsWith("text/") && type !== "text/html") || plainTextTypes.has(type)) return "plain";
  return "markdown";
}

// The type a preview's blob is given: the one its kind was chosen by, so that the browser never treats
// a preview as a document of the page's own origin (an HTML or script body behind an image or PDF name).
export function previewBlobType(kind: AssetKind, contentType: string | null | undefined): string {
  if (kind === "pdf") return "application/pdf";
  if (kind === "image") return (contentType ?? "").split(";", 1)[0]!.trim().toLowerCase();
  return "application/octet-stream";
}

export function previewBlob(content: Blob, contentType: string | null | undefined): Blob {
  const kind = assetKindOf(contentType) ?? "other";
  return new Blob([content], { type: previewBlobType(kind, contentType) });
}

// The knowledge path a citation may be opened at, or null. Ids that only look like paths are skipped.
export function citationPathOf(source: CitationSource): string | null {
  if (source.kind !== "korvane_document") return null;
  const candidates = unique(
    [source.absolutePath, source.path].map((value) => (value ?? "").trim()).filter((value) => value !== ""),
  );
  for (const candidate of candidates) {
    if (hasUrlScheme(candidate) || isUuidLike(candidate) || !isOpenableCitationPath(candidate)) continue;
    if (source.documentId && candidate === source.documentId) continue;
    if (source.id && candidate === source.id) continue;
    return candidate;
  }
  return null;
}

export type ParsedReference = { path: string; candidates: string[]; target: string };

// A wiki target split into the paths to try and the target to show (its "#" part kept).
export function parseReferenceTarget(target: string, basePath?: string | null): ParsedReference | null {
  const hash = target.indexOf("#");
  const before = (hash < 0 ? target : target.slice(0, hash)).trim();
  const selfReference = hash >= 0 && before === "";
  const reference = selfReference ? (basePath ?? "").trim() : before;
  if (reference === "" || hasUrlScheme(reference) || isUuidLike(reference)) return null;
  const candidates = referenceLookupPaths(reference, selfReference ? null : basePath).filter(isOpenableReferencePath);
  if (candidates.length === 0) return null;
  return { path: candidates[0]!, candidates, target: decodeOrNull(target) ?? target };
}

// Wiki links leave the workspace only for web addresses.
export function isWebAddress(target: string): boolean {
  return /^https?:\/\//i.test(target);
}

// Schemes a source link may open outside the page; anything else (javascript:, file:, data:) is refused.
// The desktop shell's opener also lets telephone links through.
export function isOpenableOutsideAddress(url: string, desktop: boolean): boolean {
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(url.trim())?.[1]?.toLowerCase();
  if (!scheme) return false;
  return scheme === "http" || scheme === "https" || scheme === "mailto" || (desktop && scheme === "tel");
}
