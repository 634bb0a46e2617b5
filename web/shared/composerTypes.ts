// The composer's attachment items, kept in each chat's thread.
import type { ChatAttachmentRef } from "./chatTypes";

export type ComposerAttachment = {
  id: string;
  file: File;
  filename: string;
  // Queued: waiting for one of the few uploads that run at a time.
  status: "queued" | "uploading" | "ready" | "failed";
  error?: string;
  backendAttachment?: ChatAttachmentRef;
};

export type ComposerAttachmentsUpdate =
  ComposerAttachment[] | ((previous: ComposerAttachment[]) => ComposerAttachment[]);

export type DroppedFileBatch = {
  id: number;
  chatKey: string;
  files: (File | { attachmentId: string; file: File })[];
};
