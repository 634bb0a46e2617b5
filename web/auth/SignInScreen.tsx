// Sign-in to the chosen server, with a way back to the server form and a way to registration.
import type { FormEvent } from "react";
import { ArrowLeft } from "lucide-react";
import { BrandMark } from "../shared/BrandMark";
import { LoadingLabel } from "./LoadingLabel";
import { SignInFields } from "./SignInFields";
import "./authScreens.css";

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
  // Until the start-up has finished the form waits, and says so.
  const waiting = props.isBusy || !props.authReady;
  return (
    <section className="auth-start-screen" aria-label="Sign in to Korvane">
      <button
        type="button"
        className="auth-back-button"
        aria-label="Go back"
        onClick={props.onBack}
        disabled={props.isBusy}
      >
        <ArrowLeft size={18} aria-hidden="true" />
      </button>
      <div className="auth-start-panel">
        <div className="auth-start-copy">
          <BrandMark className="auth-start-logo" />
          <p className="auth-start-server">{props.baseUrl}</p>
          <h1>Sign in to Korvane</h1>
        </div>
        <form className="auth-start-form" onSubmit={props.onSubmit}>
          <SignInFields
            disabled={waiting}
            focusEmail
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
          <button type="submit" className="auth-button submit" disabled={waiting}>
            {waiting ? <LoadingLabel label="Signing in" /> : "Continue"}
          </button>
          <button
            type="button"
            className="auth-button secondary"
            onClick={props.onOpenRegister}
            disabled={props.isBusy || !props.authConfigReady}
          >
            Sign up
          </button>
        </form>
      </div>
    </section>
  );
}
