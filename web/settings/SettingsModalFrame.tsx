// The dialog frame of the settings, the admin tools and the dialogs that open over them. It keeps the
// keyboard as the page's other modal dialogs do, and the close handler is what Escape does.
import { useRef, type ReactNode } from "react";
import { X } from "lucide-react";
import { useModalFocus } from "../shared/ModalFrame";
import "./settings.css";

export type SettingsModalFrameProps = {
  ariaLabel: string;
  title: string;
  description?: ReactNode;
  icon?: ReactNode;
  closeLabel?: string;
  onClose?: () => void;
  backdropClassName?: string;
  dialogClassName?: string;
  headerClassName?: string;
  closeOnBackdrop?: boolean;
  children?: ReactNode;
};

export function SettingsModalFrame({
  ariaLabel,
  title,
  description,
  icon,
  closeLabel = "Close",
  onClose,
  backdropClassName = "",
  dialogClassName = "",
  headerClassName = "",
  closeOnBackdrop = false,
  children,
}: SettingsModalFrameProps) {
  const ref = useRef<HTMLElement>(null);
  useModalFocus(ref, onClose);
  return (
    <div
      className={`modal-backdrop settings-backdrop ${backdropClassName}`.trim()}
      role="presentation"
      onClick={closeOnBackdrop && onClose ? onClose : undefined}
    >
      <section
        ref={ref}
        className={`settings-modal ${dialogClassName}`.trim()}
        role="dialog"
        aria-modal="true"
        aria-label={ariaLabel}
        tabIndex={-1}
        onClick={(event) => event.stopPropagation()}
      >
        <header className={`settings-modal-header ${headerClassName}`.trim()}>
          {icon ? <span className="settings-modal-icon">{icon}</span> : null}
          <div className="settings-modal-titles">
            <h1>{title}</h1>
            {description ? <p className="settings-modal-description">{description}</p> : null}
          </div>
          {onClose ? (
            <button
              type="button"
              className="settings-modal-close"
              aria-label={closeLabel}
              title={closeLabel}
              onClick={onClose}
            >
              <X size={16} aria-hidden="true" />
            </button>
          ) : null}
        </header>
        {children}
      </section>
    </div>
  );
}
