// Which server to use: the URL form, or the check of a saved session on the chosen server.
import { useRef, type FormEvent } from "react";
import { BrandMark } from "../shared/BrandMark";
import { LoadingLabel } from "./LoadingLabel";
import { useFirstFieldFocus } from "./useFirstFieldFocus";
import "./authScreens.css";

export type ConnectScreenProps = {
  error: string;
  isBusy: boolean;
  mode?: "form" | "checking_session";
  onSubmit: (event: FormEvent) => void;
  onUrlChange: (url: string) => void;
  statusMessage?: string;
  url: string;
};

const urlPlaceholder = "https://korvane.example.com";

export function ConnectScreen({
  error,
  isBusy,
  mode = "form",
  onSubmit,
  onUrlChange,
  statusMessage,
  url,
}: ConnectScreenProps) {
  const checking = mode === "checking_session";
  const urlRef = useRef<HTMLInputElement>(null);
  useFirstFieldFocus(urlRef, !checking && !isBusy);
  const errorBox = error ? (
    <div className="login-error" role="alert">
      {error}
    </div>
  ) : null;
  return (
    <section className="auth-start-screen" aria-label="Connect to Korvane">
      <div className="auth-start-panel">
        <div className="auth-start-copy">
          <BrandMark className="auth-start-logo" />
          {checking ? (
            <>
              <p className="auth-start-server">{url}</p>
              <h1>Checking your session</h1>
              <p role="status">{statusMessage || "Connecting to server and restoring saved session."}</p>
            </>
          ) : (
            <>
              <h1>Enter your Korvane URL</h1>
              <p>Your Admin will provide you with this.</p>
            </>
          )}
        </div>
        {checking ? (
          <div className="auth-start-form">
            <label htmlFor="korvane-url">Korvane URL</label>
            <input
              id="korvane-url"
              type="url"
              autoComplete="url"
              placeholder={urlPlaceholder}
              value={url}
              readOnly
              disabled
            />
            {errorBox}
            <button type="button" className="auth-button submit" disabled>
              <LoadingLabel label="Checking session" />
            </button>
          </div>
        ) : (
          // noValidate: the page's own URL check gives the message, not the engine's url-input validation.
          <form className="auth-start-form" onSubmit={onSubmit} noValidate>
            <label htmlFor="korvane-url">Korvane URL</label>
            <input
              id="korvane-url"
              type="url"
              autoComplete="url"
              placeholder={urlPlaceholder}
              ref={urlRef}
              value={url}
              disabled={isBusy}
              onChange={(event) => onUrlChange(event.target.value)}
            />
            {errorBox}
            <button type="submit" className="auth-button submit" disabled={isBusy}>
              {isBusy ? <LoadingLabel label="Connecting" /> : "Continue"}
            </button>
          </form>
        )}
      </div>
    </section>
  );
}
