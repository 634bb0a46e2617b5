// A file drop's selection, upload and batch: the batch is polled until it finishes or a poll fails.
import { useEffect, useRef, useState } from "react";
import { createFileDrop, fileDropStatus } from "../client/wrappers/fileDrops";
import { formatErrorMessage } from "../shared/errorMessage";
import {
  fileDropLimit,
  fileDropPollMs,
  isFinishedBatch,
  newIdempotencyKey,
  toUploadFile,
  type FileDropBatchRecord,
} from "./fileDropRules";

export function useFileDrop(accessToken: string | null) {
  const [files, setFiles] = useState<File[]>([]);
  const [batch, setBatch] = useState<FileDropBatchRecord | null>(null);
  const [uploading, setUploading] = useState(false);
  const [error, setError] = useState("");
  const timerRef = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (timerRef.current) clearTimeout(timerRef.current);
    },
    [],
  );

  const choose = (list: FileList | null) => {
    if (!list || list.length === 0) return;
    setFiles(Array.from(list).slice(0, fileDropLimit));
    setError("");
  };

  const poll = (batchId: string) => {
    if (!accessToken) return;
    if (timerRef.current) clearTimeout(timerRef.current);
    timerRef.current = setTimeout(() => {
      timerRef.current = null;
      fileDropStatus(accessToken, batchId).then(
        (next) => {
          setBatch(next);
          if (!isFinishedBatch(next.status)) poll(batchId);
        },
        (failure: unknown) => setError(formatErrorMessage(failure)),
      );
    }, fileDropPollMs);
  };

  const upload = async () => {
    if (!accessToken) {
      setError("Log in before uploading files.");
      return;
    }
    if (files.length === 0) {
      setError("Choose at least one file.");
      return;
    }
    setUploading(true);
    setError("");
    setBatch(null);
    try {
      const uploadFiles = await Promise.all(files.map(toUploadFile));
      const created = await createFileDrop({
        accessToken,
        files: uploadFiles,
        scope: "private",
        destinationPath: "~/raw",
        idempotencyKey: newIdempotencyKey(),
      });
      setBatch(created);
      if (!isFinishedBatch(created.status)) poll(created.batch_id);
    } catch (failure) {
      setError(formatErrorMessage(failure));
    } finally {
      setUploading(false);
    }
  };

  return { files, batch, uploading, error, choose, upload };
}
