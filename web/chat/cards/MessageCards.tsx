// The file-change card, the sources list, the generated-PDF card, the action bar, attachment chips and the agent-run log.
import { Check, Copy, FileText, Loader2, RotateCcw, ThumbsDown, ThumbsUp, Trash2, X } from "lucide-react";
import { useEffect, useRef, useState, type RefObject } from "react";
import { ServiceName } from "../../shared/ServiceName";
import {
  agentEventLabel,
  agentEventTime,
  fileChangeEntryTitle,
  fileChangesTitle,
  groupFileChanges,
  showMoreLabel,
  sourcesSummary,
  type FileChangeGroup,
} from "../model/cardModels";
import type { AgentRunEvent, ChatSource, FeedbackRating, FileChange, GeneratedDocument } from "../../shared/chatTypes";
import { IconButton } from "./IconButton";

export function FileChangesCard({
  changes,
  onOpen,
}: {
  changes: FileChange[];
  onOpen: (group: FileChangeGroup) => void;
}) {
  const [open, setOpen] = useState(false);
  const groups = groupFileChanges(changes);
  if (groups.length === 0) return null;
  const allDeleted = groups.every((group) => group.action === "deleted");
  const shown = open ? groups : groups.slice(0, 3);
  const hidden = groups.length - 3;
  return (
    <section className="file-changes-card" aria-label="Changed files">
      <header className="file-changes-card__title">
        {allDeleted ? <Trash2 size={14} aria-hidden="true" /> : <FileText size={14} aria-hidden="true" />}
        {fileChangesTitle(groups)}
      </header>
      <ul>
        {shown.map((group) => (
          <li key={group.key}>
            <button type="button" className={`file-change file-change--${group.action}`} onClick={() => onOpen(group)}>
              <span className="file-change__title">{fileChangeEntryTitle(group)}</span>
              <span className="file-change__path">{group.path || group.filename}</span>
              {group.count > 1 ? <span className="file-change__count">{`${group.count} changes`}</span> : null}
            </button>
          </li>
        ))}
      </ul>
      {hidden > 0 ? (
        <button type="button" className="file-changes-card__toggle" onClick={() => setOpen((value) => !value)}>
          {open ? "Show fewer files" : showMoreLabel(hidden)}
        </button>
      ) : null}
    </section>
  );
}

export function SourcesList({ sources, onOpen }: { sources: ChatSource[]; onOpen: (source: ChatSource) => void }) {
  if (sources.length === 0) return null;
  return (
    <details className="sources-list">
      <summary>{sourcesSummary(sources.length)}</summary>
      <ol>
        {sources.map((source) => {
          const body = (
            <>
              <span className="source__index">{`[${source.citationIndex}]`}</span> <strong>{source.title}</strong>
              <span className="source__location">{source.url ?? source.path}</span>
              {source.content ? <em className="source__quote">{source.content}</em> : null}
            </>
          );
          return (
            <li key={`${source.id}-${source.citationIndex}`}>
              {source.url ? (
                <a
                  href={source.url}
                  onClick={(event) => {
                    event.preventDefault();
                    onOpen(source);
                  }}
                >
                  {body}
                </a>
              ) : (
                <button type="button" onClick={() => onOpen(source)}>
                  {body}
                </button>
              )}
            </li>
          );
        })}
      </ol>
    </details>
  );
}

export type GeneratedPdfActions = {
  onFinalize: (draft: GeneratedDocument) => void;
  onRegenerate: (draft: GeneratedDocument) => void;
  onDownload: (draft: GeneratedDocument) => void;
};

// Whether the focus is in the frame. It stays in the frame's own document, where no selector and no focus
// event of this one sees it: this window's blur tells that it went there, a focus back in this window that it
// left.
function useFrameFocus(frameRef: RefObject<HTMLIFrameElement | null>): boolean {
  const [focused, setFocused] = useState(false);
  useEffect(() => {
    const check = () => setFocused(frameRef.current !== null && window.document.activeElement === frameRef.current);
    window.addEventListener("blur", check);
    window.document.addEventListener("focusin", check);
    return () => {
      window.removeEventListener("blur", check);
      window.document.removeEventListener("focusin", check);
    };
  }, [frameRef]);
  return focused;
}

export function GeneratedPdfCard({
  document,
  onFinalize,
  onRegenerate,
  onDownload,
}: { document: GeneratedDocument } & GeneratedPdfActions) {
  const pages = document.estimatedPages;
  const ready = Boolean(document.currentPdf?.downloadUrl);
  const previewRef = useRef<HTMLIFrameElement>(null);
  const previewFocused = useFrameFocus(previewRef);
  return (
    <section className="generated-pdf-card" aria-label={`${document.title} PDF draft`}>
      <p className="generated-pdf-card__eyebrow">PDF draft</p>
      <h3>{document.title}</h3>
      <p className="generated-pdf-card__meta">
        {pages !== undefined ? `${pages} ${pages === 1 ? "page" : "pages"} estimated` : null}
        <span>{document.hasCurrentPdf || ready ? "PDF ready" : "Preview only"}</span>
      </p>
      {document.warning?.message ? <p className="generated-pdf-card__warning">{document.warning.message}</p> : null}
      {document.previewHtml ? (
        <iframe
          ref={previewRef}
          className={previewFocused ? "generated-pdf-card__preview focused" : "generated-pdf-card__preview"}
          sandbox="allow-same-origin"
          title={`${document.title} preview`}
          srcDoc={document.previewHtml}
        />
      ) : null}
      <div className="generated-pdf-card__actions">
        <button type="button" onClick={() => onFinalize(document)}>
          Generate PDF
        </button>
        {document.scopeType === "chat" ? (
          <button type="button" onClick={() => onRegenerate(document)}>
            Regenerate
          </button>
        ) : null}
        {ready ? (
          <button type="button" onClick={() => onDownload(document)}>
            Download PDF
          </button>
        ) : null}
      </div>
    </section>
  );
}

export function MessageActionBar({
  text,
  rating,
  onRate,
}: {
  text: string;
  rating: FeedbackRating | undefined;
  onRate: (rating: FeedbackRating) => void;
}) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = () => {
    void navigator.clipboard?.writeText(text).then(
      () => setCopied(true),
      (error: unknown) => console.warn("[korvane:chat] unable to copy the message", error),
    );
  };
  return (
    <div className="message-action-bar">
      <IconButton label="Copy message" onClick={copy}>
        {copied ? <Check size={15} aria-hidden="true" /> : <Copy size={15} aria-hidden="true" />}
      </IconButton>
      {copied ? <span className="message-action-bar__copied">Copied</span> : null}
      <IconButton
        label="Thumbs up"
        title="Good response"
        aria-pressed={rating === "up"}
        onClick={() => onRate(rating === "up" ? null : "up")}
      >
        <ThumbsUp size={15} aria-hidden="true" />
      </IconButton>
      <IconButton
        label="Thumbs down"
        title="Bad response"
        aria-pressed={rating === "down"}
        onClick={() => onRate(rating === "down" ? null : "down")}
      >
        <ThumbsDown size={15} aria-hidden="true" />
      </IconButton>
    </div>
  );
}

export type ChipStatus = "queued" | "uploading" | "ready" | "failed";

export function AttachmentChip({
  filename,
  status,
  error,
  onRetry,
  onRemove,
}: {
  filename: string;
  status: ChipStatus;
  error?: string;
  onRetry?: () => void;
  onRemove?: () => void;
}) {
  return (
    <div className={`attachment-chip attachment-chip--${status}`}>
      {status === "uploading" ? (
        <Loader2 className="attachment-chip__spinner" size={14} aria-hidden="true" />
      ) : (
        <FileText size={14} aria-hidden="true" />
      )}
      <ServiceName className="attachment-chip__name" name={filename} />
      {status === "uploading" ? <span className="attachment-chip__status">Uploading</span> : null}
      {status === "queued" ? <span className="attachment-chip__status">Queued</span> : null}
      {status === "failed" && error ? <span className="attachment-chip__error">{error}</span> : null}
      {status === "failed" && onRetry ? (
        <button type="button" className="attachment-chip__retry" onClick={onRetry}>
          <RotateCcw size={12} aria-hidden="true" /> Retry
        </button>
      ) : null}
      {onRemove ? (
        <button
          type="button"
          className="attachment-chip__remove"
          aria-label={`Remove ${filename}`}
          title="Remove attachment"
          onClick={onRemove}
        >
          <X size={12} aria-hidden="true" />
        </button>
      ) : null}
    </div>
  );
}

export function AgentRunTimeline({ events }: { events: AgentRunEvent[] }) {
  if (events.length === 0) return null;
  return (
    <ol className="agent-run-timeline" aria-label="Agent run log">
      {events.map((event, index) => (
        <li key={event.id ?? index}>
          <time>{agentEventTime(event.created_at)}</time>
          <strong>{agentEventLabel(event.event_type)}</strong>
          <span>{event.message}</span>
        </li>
      ))}
    </ol>
  );
}
