// Uploads a batch of local files into the private raw folder and follows the batch to its end.
import { useEffect, useRef, useState, type DragEvent, type FormEvent } from "react";
import { createFileDrop, fileDropStatus } from "./knowledgeCommands";
import { formatErrorMessage } from "./knowledgeCommands";
import { useAppOutletContext } from "../shared/appOutletContext";
import {
  fileDropLimit,
  fileDropPollMs,
  fileErrorOf,
  fileLabel,
  isFinishedBatch,
  newIdempotencyKey,
  selectionText,
  statusLabel,
  toUploadFile,
  type FileDropBatchRecord,
} from "./fileDropRules";
import "./knowledge.css";

const pickerTypes = ".md,.markdown,.txt,.csv,text/markdown,text/plain,text/csv";

export function FileDropPage() {
  const { accessToken } = useAppOutletContext();
  return <FileDropForm accessToken={accessToken} />;
}

export function FileDropForm({ accessToken }: { accessToken: string | null }) {
  const [files, setFiles] = useState<File[]>([]);
  const [batch, setBatch] = useState<FileDropBatchRecord | null>(null);
  const [uploading, setUploading] = useState(false);
  const [dragging, setDragging] = useState(false);
  const [error, setError] = useState("");
  const inputRef = useRef<HTMLInputElement>(null);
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

  const upload = async (event: FormEvent) => {
    event.preventDefault();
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

  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setDragging(false);
    choose(event.dataTransfer.files);
  };

  return (
    <form className="file-drop-page" aria-label="File Drop" onSubmit={upload}>
      <h1 className="file-drop-title">File Drop</h1>
      <label
        className={dragging ? "drop-zone active" : "drop-zone"}
        onDragEnter={(event) => {
          event.preventDefault();
          setDragging(true);
        }}
        onDragOver={(event) => event.preventDefault()}
        onDragLeave={() => setDragging(false)}
        onDrop={onDrop}
      >
        <input
          ref={inputRef}
          type="file"
          multiple
          hidden
          accept={pickerTypes}
          onChange={(event) => choose(event.target.files)}
        />
        <span>{selectionText(files)}</span>
      </label>
      <div className="file-drop-actions">
        <button type="button" className="secondary-button" onClick={() => inputRef.current?.click()}>
          Choose files
        </button>
        <button type="submit" className="primary-button" disabled={uploading || files.length === 0}>
          {uploading ? "Uploading" : "Upload"}
        </button>
      </div>
      {batch ? (
        <section className={`batch-status ${batch.status}`} aria-label="Batch status">
          <h2 className="batch-status-title">{statusLabel(batch.status)}</h2>
          {batch.files && batch.files.length > 0 ? (
            <ol className="batch-status-files">
              {batch.files.map((file, index) => (
                <li key={file.id ?? index}>
                  <span className="batch-file-name">{fileLabel(file)}</span>{" "}
                  <span className="batch-file-status">{statusLabel(file.status ?? "")}</span>
                  {fileErrorOf(file) ? <span className="batch-file-error"> {fileErrorOf(file)}</span> : null}
                </li>
              ))}
            </ol>
          ) : null}
        </section>
      ) : null}
      {error ? (
        <p className="error-banner" role="alert">
          {error}
        </p>
      ) : null}
    </form>
  );
}
