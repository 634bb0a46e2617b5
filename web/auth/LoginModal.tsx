// The login dialog over the application, opened for example when a protected route is visited.
import { useEffect, useRef, type FormEvent } from "react";
import { useModalFocus } from "../shared/ModalFrame";
import type { SessionState } from "../shared/session";
import { useSession } from "../shared/useSession";
import { shallowEqual, useStore } from "../shared/useStore";
import { authFormStore, setLoginEmail, setLoginPassword, type AuthFormState } from "./authFormStore";
import { LoadingLabel } from "./LoadingLabel";
import { SignInFields } from "./SignInFields";
import "./authScreens.css";
import "./LoginModal.css";

// The fields, their message and the busy flag come from their stores unless given.
export type LoginModalProps = {
  authConfigReady: boolean;
  email?: string;
  error?: string;
  isBusy?: boolean;
  onClose: () => void;
  onEmailChange?: (email: string) => void;
  onOpenRegister: () => void;
  onPasswordChange?: (password: string) => void;
  onSubmit: (event: FormEvent) => void;
  password?: string;
};

const selectBusy = (state: SessionState) => state.isBusy;
const selectFields = ({ loginEmail, loginError, loginPassword }: AuthFormState) => ({
  email: loginEmail,
  error: loginError,
  password: loginPassword,
});

export function LoginModal(given: LoginModalProps) {
  const stored = useStore(authFormStore, selectFields, shallowEqual);
  const storedBusy = useSession(selectBusy);
  const props = {
    ...given,
    email: given.email ?? stored.email,
    error: given.error ?? stored.error,
    password: given.password ?? stored.password,
    isBusy: given.isBusy ?? storedBusy,
    onEmailChange: given.onEmailChange ?? setLoginEmail,
    onPasswordChange: given.onPasswordChange ?? setLoginPassword,
  };
  const dialogRef = useRef<HTMLElement>(null);
  // Like every modal dialog: the focus stays inside, Escape closes, the focus goes back to the opener.
  useModalFocus(dialogRef, props.onClose);
  useEffect(() => {
    dialogRef.current?.querySelector<HTMLInputElement>("#login-email")?.focus();
  }, []);
  return (
    <div className="modal-backdrop" onClick={props.onClose}>
      <section
        ref={dialogRef}
        tabIndex={-1}
        className="login-modal auth-login-dialog"
        role="dialog"
        aria-modal="true"
        aria-label="Log in"
        onClick={(event) => event.stopPropagation()}
      >
        <header className="login-modal-header">
          <h2>Log in</h2>
          <button type="button" className="modal-close" aria-label="Close login modal" onClick={props.onClose}>
            ×
          </button>
        </header>
        <form className="auth-start-form" onSubmit={props.onSubmit}>
          <SignInFields
            disabled={props.isBusy}
            email={props.email}
            onEmailChange={props.onEmailChange}
            onPasswordChange={props.onPasswordChange}
            password={props.password}
            failed={Boolean(props.error)}
          />
          {props.error ? (
            <div className="login-error" role="alert">
              {props.error}
            </div>
          ) : null}
          <button type="submit" className="auth-button submit" disabled={props.isBusy}>
            {props.isBusy ? <LoadingLabel label="Signing in" /> : "Continue"}
          </button>
          <button
            type="button"
            className="auth-page-link modal-link"
            onClick={props.onOpenRegister}
            disabled={props.isBusy || !props.authConfigReady}
          >
            Register with an approved work email
          </button>
        </form>
      </section>
    </div>
  );
}
