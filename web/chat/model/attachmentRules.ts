// Which files the composer takes, and what content type an upload carries.

export const acceptedAttachmentExtensions = [
  ".md",
  ".markdown",
  ".mdx",
  ".html",
  ".htm",
  ".txt",
  ".csv",
  ".tsv",
  ".json",
  ".yaml",
  ".yml",
  ".png",
  ".jpg",
  ".jpeg",
  ".gif",
  ".webp",
  ".docx",
  ".xlsx",
  ".pptx",
  ".pdf",
  ".zip",
  ".tar",
  ".gz",
  ".tgz",
  ".7z",
  ".rar",
];

export const unsupportedAttachmentText =
  "Supported file types include text files, images, Office files, and PDFs. Archives are rejected after upload with guidance.";

function extensionOf(name: string): string {
  const lower = name.trim().toLowerCase();
  const dot = lower.lastIndexOf(".");
  return dot >= 0 ? lower.slice(dot) : "";
}

export function isAcceptedAttachment(name: string): boolean {
  return acceptedAttachmentExtensions.includes(extensionOf(name));
}

const typesByExtension: Record<string, string> = {
  ".csv": "text/csv",
  ".md": "text/markdown",
  ".markdown": "text/markdown",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".webp": "image/webp",
  ".xlsx": "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
};

const textExtensions = new Set([".mdx", ".html", ".htm", ".txt", ".tsv", ".json", ".yaml", ".yml"]);

/** The browser's type, else one known by the name; unknown binary files must not claim to be text. */
export function attachmentContentType(name: string, browserType: string): string {
  if (browserType) return browserType;
  const extension = extensionOf(name);
  const known = typesByExtension[extension];
  if (known) return known;
  if (textExtensions.has(extension)) return "text/plain";
  return "application/octet-stream";
}

export function attachmentId(nowMs: number, index: number, name: string): string {
  return `${nowMs}-${index}-${name}`;
}

/** The name of a natively dropped path: its last segment, split at either separator. */
export function droppedPathName(path: string): string {
  const parts = path.split(/[/\\]/).filter(Boolean);
  return parts[parts.length - 1] ?? "Dropped file";
}

/** Dictated text joined after the draft with exactly one space. */
export function appendDictation(draft: string, dictated: string): string {
  const addition = dictated.trim();
  if (!addition) return draft;
  const base = draft.trimEnd();
  return base ? `${base} ${addition}` : addition;
}
