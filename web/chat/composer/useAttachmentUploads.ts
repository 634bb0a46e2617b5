// The composer's attachment uploads: queued, a few at a time, each chip following its upload; a chip
// removed before or during its upload leaves nothing on the server.
import { useRef, type RefObject } from "react";
import type { ChatAttachmentRef } from "../../shared/chatTypes";
import type { ComposerAttachment, ComposerAttachmentsUpdate } from "../../shared/composerTypes";
import { deleteAttachment, uploadAttachment } from "./composerServices";
import { createTaskQueue, uploadsInFlight, type TaskQueue } from "./uploadQueue";

export type UploadOwner = {
  accessToken: string | null;
  onAttachmentsChange: (chatKey: string, update: ComposerAttachmentsUpdate) => void;
};

function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error && "message" in error) return String((error as { message: unknown }).message);
  return "";
}

// The owner is read when an upload starts and ends, so the latest token and handler are used.
export function useAttachmentUploads(owner: RefObject<UploadOwner>) {
  const removedUploads = useRef(new Set<string>());
  const queue = useRef<TaskQueue | null>(null);

  const startUpload = (key: string, item: ComposerAttachment, settled: () => void) => {
    if (removedUploads.current.delete(item.id)) {
      settled();
      return;
    }
    const token = owner.current.accessToken;
    const update = (change: Partial<ComposerAttachment>) =>
      owner.current.onAttachmentsChange(key, (list) =>
        list.map((entry) => (entry.id === item.id ? { ...entry, ...change } : entry)),
      );
    if (!token) {
      update({ status: "failed", error: "Log in before uploading files." });
      settled();
      return;
    }
    update({ status: "uploading" });
    uploadAttachment(token, item.file)
      .then(
        (reference: ChatAttachmentRef) => {
          // A chip removed while it uploaded must not leave its upload behind on the server.
          if (removedUploads.current.delete(item.id)) {
            void deleteAttachment(token, reference).catch(() => undefined);
            return;
          }
          update({ status: "ready", error: undefined, backendAttachment: reference });
        },
        (error: unknown) => {
          if (removedUploads.current.delete(item.id)) return;
          update({ status: "failed", error: failureText(error) || "Upload failed.", backendAttachment: undefined });
        },
      )
      .finally(settled);
  };

  // Queued now, uploading when the queue starts it; a chip removed while queued is never uploaded.
  const upload = (key: string, item: ComposerAttachment) => {
    queue.current ??= createTaskQueue(uploadsInFlight);
    queue.current.push(
      () => new Promise<void>((settled) => requestAnimationFrame(() => startUpload(key, item, settled))),
    );
  };

  // After its chip is gone: a waiting or running upload is dropped, a finished one deleted.
  const discard = (item: ComposerAttachment) => {
    if (item.status === "uploading" || item.status === "queued") removedUploads.current.add(item.id);
    const token = owner.current.accessToken;
    if (item.status === "ready" && item.backendAttachment && token) {
      void deleteAttachment(token, item.backendAttachment).catch(() => undefined);
    }
  };

  return { upload, discard };
}
