// Checks of chat attachment references sent by clients.

import type { AttachmentRef } from "./state.js";

const FIELDS: Record<AttachmentRef["kind"], string[]> = {
  korvane_document: ["document_id", "path", "filename", "content_type", "size_bytes", "status"],
  file_asset: ["file_id", "pointer_id", "path", "filename", "content_type", "size_bytes", "status"],
};

/** The reference in its declared field order, or a text saying what is wrong. */
export function readAttachmentRef(value: unknown): AttachmentRef | string {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return "An attachment must be an object.";
  const raw = value as Record<string, unknown>;
  const kind = raw.kind;
  if (kind !== "korvane_document" && kind !== "file_asset")
    return 'An attachment needs a kind of "korvane_document" or "file_asset".';
  const ref: Record<string, unknown> = { kind };
  for (const field of FIELDS[kind]) {
    const item = raw[field];
    const valid = field === "size_bytes" ? Number.isInteger(item) && (item as number) >= 0 : typeof item === "string";
    if (!valid) return `Attachment field ${field} is missing or of the wrong type.`;
    ref[field] = item;
  }
  return ref as unknown as AttachmentRef;
}

export function readAttachmentList(value: unknown): AttachmentRef[] | string {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value)) return "attachments must be a list.";
  const refs: AttachmentRef[] = [];
  for (const item of value) {
    const ref = readAttachmentRef(item);
    if (typeof ref === "string") return ref;
    refs.push(ref);
  }
  return refs;
}
