// The active draft of the panel with its fields, live preview and send button, and paging between drafts.
import { ChevronLeft, ChevronRight, Send, Trash2 } from "lucide-react";
import type { DraftEdit, EmailDraft } from "./draftRules";

export type EmailDraftCarouselProps = {
  drafts: EmailDraft[];
  activeIndex: number;
  edits: Record<string, DraftEdit>;
  sending: boolean;
  onNext: () => void;
  onPrev: () => void;
  onEditField: (draftId: string, field: string, value: string) => void;
  onSend: (draftId: string) => void;
  onDiscard: (draftId: string) => void;
};

const addressFields = [
  { field: "to", label: "To", placeholder: "name@example.com" },
  { field: "cc", label: "Cc", placeholder: "cc@example.com" },
  { field: "bcc", label: "Bcc", placeholder: "bcc@example.com" },
] as const;

export function EmailDraftCarousel(props: EmailDraftCarouselProps) {
  const draft = props.drafts[props.activeIndex];
  if (!draft) return null;
  const edit = props.edits[draft.id];
  if (!edit) return null;
  const count = props.drafts.length;
  const disabled = props.sending;
  const change = (field: string) => (event: { target: { value: string } }) =>
    props.onEditField(draft.id, field, event.target.value);

  return (
    <div className="email-draft-carousel">
      {count > 1 ? (
        <div className="email-draft-pager">
          <button
            type="button"
            className="email-draft-page-button"
            aria-label="Previous draft"
            disabled={disabled || props.activeIndex === 0}
            onClick={props.onPrev}
          >
            <ChevronLeft size={16} aria-hidden="true" />
          </button>
          <span className="email-draft-position">
            {props.activeIndex + 1} / {count}
          </span>
          <button
            type="button"
            className="email-draft-page-button"
            aria-label="Next draft"
            disabled={disabled || props.activeIndex === count - 1}
            onClick={props.onNext}
          >
            <ChevronRight size={16} aria-hidden="true" />
          </button>
        </div>
      ) : null}
      <article className="email-draft-card">
        <div className="email-draft-card-actions">
          <button
            type="button"
            className="email-draft-discard"
            disabled={disabled}
            onClick={() => props.onDiscard(draft.id)}
          >
            <Trash2 size={14} aria-hidden="true" />
            Discard
          </button>
        </div>
        {addressFields.map(({ field, label, placeholder }) => (
          <label key={field} className="email-draft-field">
            <span>{label}</span>
            <input
              type="text"
              value={edit[field]}
              placeholder={placeholder}
              disabled={disabled}
              onChange={change(field)}
            />
          </label>
        ))}
        <label className="email-draft-field">
          <span>Subject</span>
          <input
            type="text"
            value={edit.subject}
            placeholder="Subject"
            disabled={disabled}
            onChange={change("subject")}
          />
        </label>
        <label className="email-draft-field">
          <span>Body</span>
          <textarea
            rows={11}
            value={edit.body}
            placeholder="Email body (markdown)"
            disabled={disabled}
            onChange={change("body")}
          />
        </label>
        {/* Same origin only, no scripts: the preview is server HTML shown as a picture of the mail. */}
        <iframe
          className="email-draft-preview"
          title={`Email preview: ${edit.subject || "Draft"}`}
          sandbox="allow-same-origin"
          srcDoc={edit.renderedPreviewHtml}
        />
        <button
          type="button"
          className="primary-button email-draft-send"
          aria-label={`Send email to ${edit.to}`}
          disabled={disabled}
          onClick={() => props.onSend(draft.id)}
        >
          <Send size={14} aria-hidden="true" />
          {disabled ? "Sending…" : "Send"}
        </button>
      </article>
    </div>
  );
}
