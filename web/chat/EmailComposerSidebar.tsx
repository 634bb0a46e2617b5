// The e-mail composer in the right pane: the staged drafts of a conversation, one at a time.
import { X } from "lucide-react";
import type { PointerEvent as ReactPointerEvent } from "react";
import { providerLabel } from "./emailDrafts/draftRules";
import { EmailDraftCarousel } from "./emailDrafts/EmailDraftCarousel";
import type { EmailComposerState } from "./useEmailDrafts";
import "./emailDrafts/EmailComposerSidebar.css";

export type EmailComposerSidebarProps = {
  state: EmailComposerState;
  onClose: () => void;
  onNext: () => void;
  onPrev: () => void;
  onEditField: (draftId: string, field: string, value: string) => void;
  onSend: (draftId: string) => void;
  onDiscard: (draftId: string) => void;
  onResizeStart?: (event: ReactPointerEvent) => void;
};

export function EmailComposerSidebar({
  state,
  onClose,
  onNext,
  onPrev,
  onEditField,
  onSend,
  onDiscard,
  onResizeStart,
}: EmailComposerSidebarProps) {
  if (state.status === "closed") return null;
  const active = state.drafts[state.activeIndex];
  const showing = state.status === "open" || state.status === "sending";
  return (
    <aside className="email-composer-sidebar" aria-label="Email composer">
      {onResizeStart ? (
        <button
          type="button"
          className="document-reader-resize"
          aria-label="Resize email composer"
          onPointerDown={onResizeStart}
        />
      ) : null}
      <header className="email-composer-header">
        <div>
          <p className="email-composer-eyebrow">{providerLabel(active?.provider)}</p>
          <h2>Compose email</h2>
        </div>
        <button type="button" className="email-composer-close" aria-label="Close email composer" onClick={onClose}>
          <X size={16} aria-hidden="true" />
        </button>
      </header>
      <div className="email-composer-body">
        {state.error ? (
          <p className="email-composer-error" role="alert">
            {state.error}
          </p>
        ) : null}
        {state.status === "loading" ? <p className="email-composer-note">Loading drafts…</p> : null}
        {state.status === "unavailable" && !state.error ? (
          <p className="email-composer-note">
            No active review drafts are available. Drafts may have expired, been sent, or been discarded.
          </p>
        ) : null}
        {showing ? (
          <EmailDraftCarousel
            drafts={state.drafts}
            activeIndex={state.activeIndex}
            edits={state.edits}
            sending={state.status === "sending"}
            onNext={onNext}
            onPrev={onPrev}
            onEditField={onEditField}
            onSend={onSend}
            onDiscard={onDiscard}
          />
        ) : null}
      </div>
    </aside>
  );
}
