// Minimal settings dialog. The settings subsystem's dialog replaces it.
import { useOutletContext } from "react-router";
import type { AppOutletContext } from "../shared/appOutletContext";

export type SettingsModalProps = {
  initialTab?: string;
  onClose: () => void;
  outletContext?: AppOutletContext;
};

export function SettingsModal({ initialTab = "account", onClose, outletContext }: SettingsModalProps) {
  const routed = useOutletContext<AppOutletContext | undefined>();
  const context = outletContext ?? routed;
  if (!context) throw new Error("Settings requires app outlet context.");
  return (
    <div className="modal-backdrop" role="presentation" onClick={onClose}>
      <div
        className="settings-modal"
        role="dialog"
        aria-modal="true"
        aria-label="Settings"
        data-tab={initialTab}
        onClick={(event) => event.stopPropagation()}
      >
        <h2>Settings</h2>
        <p className="auth-muted">{context.currentUser?.email ?? ""}</p>
        <button type="button" className="modal-close" aria-label="Close settings" onClick={onClose}>
          x
        </button>
      </div>
    </div>
  );
}
