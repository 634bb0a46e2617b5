// Saving a workspace document to disk: the native save dialog in the desktop, a browser download elsewhere.
import { saveTextFile } from "../client/wrappers/documents";
import { isDesktopRuntime } from "../client/runtime";

// What saving reads of a reader's document record.
export type SavableDocument = {
  path?: string | null;
  title?: string | null;
  content?: string | null;
};

const htmlSuffixPattern = /\.html?(?:\s|$)/;
const htmlStartPattern = /^\s*(?:<!doctype\s+html(?:\s|>|$)|<html(?:\s|>|\/|$))/i;
const unsafeNameRunPattern = /[\\/:*?"<>|]+/g;
const baseNameLimit = 120;

// By its name first (path or title ending in .html or .htm), else by how its content starts.
export function isHtmlDocument(document: SavableDocument): boolean {
  const names = `${document.path ?? ""} ${document.title ?? ""}`.toLowerCase();
  if (htmlSuffixPattern.test(names)) return true;
  return htmlStartPattern.test(document.content ?? "");
}

function lastPathSegment(path: string | null | undefined): string {
  const segments = (path ?? "").split("/").filter((segment) => segment.length > 0);
  return segments.at(-1) ?? "";
}

function firstNonBlank(...candidates: (string | null | undefined)[]): string {
  for (const candidate of candidates) {
    if (candidate && candidate.trim()) return candidate;
  }
  return "document";
}

// The file name offered for a document: its base name made safe for file systems, and the kind's extension.
export function saveFileName(document: SavableDocument, extension: string, name?: string): string {
  const chosen = firstNonBlank(name, document.title, lastPathSegment(document.path));
  const base = Array.from(
    chosen
      .replace(/\.[^.]*$/, "")
      .trim()
      .replace(unsafeNameRunPattern, "-")
      .replace(/\s+/g, " "),
  )
    .slice(0, baseNameLimit)
    .join("");
  return `${base || "document"}.${extension}`;
}

function downloadInBrowser(contents: string, contentType: string, fileName: string): void {
  const objectUrl = URL.createObjectURL(new Blob([contents], { type: contentType }));
  try {
    const link = window.document.createElement("a");
    link.href = objectUrl;
    link.download = fileName;
    link.rel = "noopener";
    link.style.display = "none";
    window.document.body.appendChild(link);
    try {
      link.click();
    } finally {
      link.remove();
    }
  } finally {
    URL.revokeObjectURL(objectUrl);
  }
}

// Rejects with the native command's error text; a cancelled dialog is no failure.
export async function saveDocumentAs(document: SavableDocument, name?: string): Promise<void> {
  const html = isHtmlDocument(document);
  const extension = html ? "html" : "md";
  const contentType = html ? "text/html" : "text/markdown";
  const filename = saveFileName(document, extension, name);
  const contents = document.content ?? "";
  if (isDesktopRuntime()) {
    await saveTextFile({ contents, extension, filename });
    return;
  }
  downloadInBrowser(contents, contentType, filename);
}
