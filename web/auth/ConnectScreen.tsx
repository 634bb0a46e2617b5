// Minimal connect-to-server screen; the accounts subsystem's screen replaces it.
import type { FormEvent } from "react";
import { BrandMark } from "../shell/BrandMark";

export type ConnectScreenProps = {
  error: string;
  isBusy: boolean;
  mode: "form" | "checking_session";
  onSubmit: (event: FormEvent) => void;
  onUrlChange: (url: string) => void;
  statusMessage: string;
  url: string;
};

export function ConnectScreen({ error, isBusy, mode, onSubmit, onUrlChange, statusMessage, url }: ConnectScreenProps) {
  return (
    <section className="auth-screen" aria-label="Connect to Korvane">
      <div className="auth-card">
        <BrandMark className="auth-start-logo" />
        <h1 className="auth-title">Connect to Korvane</h1>
        {mode === "checking_session" ? (
          <p className="auth-status" role="status">
            {statusMessage}
          </p>
        ) : (
          <form className="auth-form" onSubmit={onSubmit}>
            <label className="auth-field">
              <span>Korvane URL</span>
              <input
                type="url"
                value={url}
                onChange={(event) => onUrlChange(event.target.value)}
                placeholder="https://korvane.example.com"
                autoFocus
              />
            </label>
            {error ? (
              <p className="auth-error" role="alert">
                {error}
              </p>
            ) : null}
            <button type="submit" className="auth-button submit" disabled={isBusy}>
              Continue
            </button>
          </form>
        )}
      </div>
    </section>
  );
}
