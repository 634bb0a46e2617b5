// Rules of the file drop page: the selection limit, upload files, finished states and labels.
import { uploadFileName } from "../shared/serviceText";
import { uploadContents } from "../shared/uploadFile";

export const fileDropLimit = 25;
export const fileDropPollMs = 1400;
export const finishedBatchStatuses: readonly string[] = ["completed", "partial_failed", "failed"];

export type FileDropFileRecord = {
  id?: string | null;
  path?: string | null;
  raw_path?: string | null;
  filename?: string | null;
  original_filename?: string | null;
  name?: string | null;
  status?: string | null;
  error?: string | null;
  error_message?: string | null;
};

export type FileDropBatchRecord = { batch_id: string; status: string; files?: FileDropFileRecord[] | null };

export type UploadFile = { name: string; contentType: string; bytes: Blob };

export function isFinishedBatch(status: string): boolean {
  return finishedBatchStatuses.includes(status);
}

export function statusLabel(status: string): string {
  return status.replace("_", " ");
}

export function fileLabel(file: FileDropFileRecord): string {
  return file.filename || file.original_filename || file.name || "File";
}

export function fileErrorOf(file: FileDropFileRecord): string | null {
  return file.error || file.error_message || null;
}

export function selectionText(files: readonly { name: string }[]): string {
  if (files.length === 1) return files[0]!.name;
  if (files.length > 1) return `${files.length} files selected`;
  return "Drop files or choose from disk";
}

export async function toUploadFile(file: File): Promise<UploadFile> {
  const bytes = uploadContents(file);
  return { name: uploadFileName(file.name), contentType: file.type || "application/octet-stream", bytes };
}

export function newIdempotencyKey(): string {
  const source = globalThis.crypto;
  return typeof source?.randomUUID === "function" ? source.randomUUID() : String(Date.now());
}
