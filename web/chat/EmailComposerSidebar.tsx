// Minimal e-mail composer pane. The chat subsystem's composer replaces it.
import type { PointerEvent as ReactPointerEvent } from "react";
import type { EmailComposerState } from "./useEmailDrafts";

export type EmailComposerSidebarProps = {
  state: EmailComposerState;
  onClose: () => void;
  onNext: () => void;
  onPrev: () => void;
  onEditField: (field: string, value: string) => void;
  onSend: (draft?: unknown) => void;
  onDiscard: (draft?: unknown) => void;
  onResizeStart?: (event: ReactPointerEvent) => void;
};

export function EmailComposerSidebar({ state, onClose, onResizeStart }: EmailComposerSidebarProps) {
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
      <p>{state.error || "Email draft"}</p>
      <button type="button" className="auth-button secondary" onClick={onClose}>
        Close
      </button>
    </aside>
  );
}
