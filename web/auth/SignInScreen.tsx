// Minimal sign-in screen; the accounts subsystem's screen replaces it.
import type { FormEvent } from "react";
import { BrandMark } from "../shell/BrandMark";

export type SignInScreenProps = {
  authConfigReady: boolean;
  authReady: boolean;
  baseUrl: string | null;
  email: string;
  error: string;
  isBusy: boolean;
  onBack: () => void;
  onEmailChange: (email: string) => void;
  onOpenRegister: () => void;
  onPasswordChange: (password: string) => void;
  onSubmit: (event: FormEvent) => void;
  password: string;
};

export function SignInScreen(props: SignInScreenProps) {
  return (
    <section className="auth-screen" aria-label="Sign in">
      <div className="auth-card">
        <BrandMark className="auth-start-logo" />
        <h1 className="auth-title">Sign in</h1>
        {props.baseUrl ? <p className="auth-muted">{props.baseUrl}</p> : null}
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
          {props.error ? (
            <p className="auth-error" role="alert">
              {props.error}
            </p>
          ) : null}
          <button type="submit" className="auth-button submit" disabled={props.isBusy || !props.authReady}>
            Sign in
          </button>
        </form>
        <div className="auth-links">
          <button type="button" className="auth-button secondary" onClick={props.onBack}>
            Change server
          </button>
          <button type="button" className="auth-button secondary" onClick={props.onOpenRegister}>
            Create account
          </button>
        </div>
      </div>
    </section>
  );
}
