// Minimal sign-in dialog, shown over the signed-in layout when the session needs signing in again.
// The accounts subsystem's dialog replaces it.
import type { FormEvent } from "react";

export type LoginModalProps = {
  authConfigReady: boolean;
  email: string;
  error: string;
  password: string;
  isBusy: boolean;
  onClose: () => void;
  onEmailChange: (email: string) => void;
  onPasswordChange: (password: string) => void;
  onOpenRegister: () => void;
  onSubmit: (event: FormEvent) => void;
};

export function LoginModal(props: LoginModalProps) {
  return (
    <div className="modal-backdrop" role="presentation" onClick={props.onClose}>
      <div
        className="login-modal"
        role="dialog"
        aria-modal="true"
        aria-label="Log in"
        onClick={(event) => event.stopPropagation()}
      >
        <h2>Log in</h2>
        <form className="auth-form" onSubmit={props.onSubmit}>
          <label className="auth-field">
            <span>Email</span>
            <input type="email" value={props.email} onChange={(event) => props.onEmailChange(event.target.value)} />
          </label>
          <label className="auth-field">
            <span>Password</span>
            <input
              type="password"
              value={props.password}
              onChange={(event) => props.onPasswordChange(event.target.value)}
            />
          </label>
          {props.error ? <p className="auth-error">{props.error}</p> : null}
          <button type="submit" className="auth-button submit" disabled={props.isBusy}>
            Log in
          </button>
        </form>
        <button type="button" className="modal-close" aria-label="Close login" onClick={props.onClose}>
          x
        </button>
      </div>
    </div>
  );
}
