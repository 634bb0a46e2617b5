// Asks before a row is deleted; focus goes back to the menu's trigger when it closes.
import { X } from "lucide-react";
import { createPortal } from "react-dom";
import { ModalFrame } from "../../shared/ModalFrame";

export function ConfirmDialog(props: {
  title: string;
  text: string;
  busy: boolean;
  opener: HTMLElement;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return createPortal(
    <ModalFrame
      className="login-modal sidebar-confirm"
      ariaLabelledBy="sidebar-confirm-title"
      onCancel={props.onCancel}
      returnFocusTo={props.opener}
    >
      <button type="button" className="sidebar-confirm-close" aria-label="Close" onClick={props.onCancel}>
        <X size={16} aria-hidden="true" />
      </button>
      <h2 id="sidebar-confirm-title">{props.title}</h2>
      <p>{props.text}</p>
      <div className="sidebar-confirm-actions">
        <button type="button" className="auth-button secondary" data-autofocus onClick={props.onCancel}>
          Cancel
        </button>
        <button type="button" className="auth-button danger" disabled={props.busy} onClick={props.onConfirm}>
          Delete
        </button>
      </div>
    </ModalFrame>,
    document.body,
  );
}
