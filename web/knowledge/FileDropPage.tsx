// Uploads a batch of local files into the private raw folder and follows the batch to its end.
import { useRef, useState, type DragEvent, type FormEvent } from "react";
import { useAppOutletContext } from "../shared/appOutletContext";
import { fileErrorOf, fileLabel, selectionText, statusLabel } from "./fileDropRules";
import { useFileDrop } from "./useFileDrop";
import "./knowledge.css";

const pickerTypes = ".md,.markdown,.txt,.csv,text/markdown,text/plain,text/csv";

export function FileDropPage() {
  const { accessToken } = useAppOutletContext();
  return <FileDropForm accessToken={accessToken} />;
}

export function FileDropForm({ accessToken }: { accessToken: string | null }) {
  const { files, batch, uploading, error, choose, upload } = useFileDrop(accessToken);
  const [dragging, setDragging] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    void upload();
  };

  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setDragging(false);
    choose(event.dataTransfer.files);
  };

  return (
    <form className="file-drop-page" aria-label="File Drop" onSubmit={submit}>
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
