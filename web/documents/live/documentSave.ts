// Shared rules of document saves: stale detection, error text, own revisions, relative time.

function field(error: unknown, name: string): unknown {
  return typeof error === "object" && error !== null ? (error as Record<string, unknown>)[name] : undefined;
}

function errorString(error: unknown): string {
  if (typeof error === "string") return error;
  const message = field(error, "message");
  return typeof message === "string" ? message : "";
}

// Both runtimes: the native error's code and status, and the web runtime's httpStatus.
export function isStaleRevisionError(error: unknown): boolean {
  if (field(error, "code") === "stale_revision") return true;
  if (field(error, "status") === 409 || field(error, "httpStatus") === 409) return true;
  return errorString(error).includes("stale_revision");
}

export function errorText(error: unknown, fallback: string): string {
  return errorString(error) || fallback;
}

export const ownRevisionLimit = 50;

export function rememberOwnRevision(revisions: Set<string>, revision: string): Set<string> {
  const next = new Set(revisions);
  next.add(revision);
  return next.size > ownRevisionLimit ? new Set([revision]) : next;
}

export function relativeSavedTime(savedAt: number, now: number): string {
  const seconds = Math.floor((now - savedAt) / 1000);
  if (seconds < 5) return "just now";
  if (seconds < 60) return `${seconds}s ago`;
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m ago`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)}h ago`;
  return new Date(savedAt).toLocaleDateString();
}
