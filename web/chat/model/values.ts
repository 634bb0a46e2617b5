// Readers for the loosely typed extras of stored messages and stream events.

export type Loose = Record<string, unknown>;

export function asRecord(value: unknown): Loose {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Loose) : {};
}

export function asArray(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

/** A text counts only when it is a string; it is trimmed. */
export function text(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

/** A finite number, or a string that holds one. */
export function numberValue(value: unknown): number | undefined {
  if (typeof value === "number") return Number.isFinite(value) ? value : undefined;
  if (typeof value === "string" && value.trim() !== "") {
    const parsed = Number(value.trim());
    return Number.isFinite(parsed) ? parsed : undefined;
  }
  return undefined;
}

export function firstText(...values: unknown[]): string {
  for (const value of values) {
    const candidate = text(value);
    if (candidate) return candidate;
  }
  return "";
}

const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

export function isUuid(value: string): boolean {
  return uuidPattern.test(value);
}

export function lastSegment(path: string): string {
  const parts = path.split("/").filter(Boolean);
  return parts[parts.length - 1] ?? "";
}

/** The filename unless it is empty or a UUID, else the path's last segment unless that is a UUID. */
export function displayFileName(filename: string, path: string): string {
  if (filename && !isUuid(filename)) return filename;
  const segment = lastSegment(path);
  if (segment && !isUuid(segment)) return segment;
  return "";
}

export function optionalText(value: unknown): string | undefined {
  return text(value) || undefined;
}
