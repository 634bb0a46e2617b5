import type { FormEvent } from "react";
import { SettingsModalFrame } from "./SettingsModalFrame";

export type GithubTokenDialogProps = {
  token: string;
  saving: boolean;
  error: string;
  onTokenChange: (token: string) => void;
  onSave: () => void;
  onClose: () => void;
};

export function GithubTokenDialog(props: GithubTokenDialogProps) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onSave();
  };
  return (
    <SettingsModalFrame
      ariaLabel="Configure GitHub MCP token"
      title="Connect GitHub"
      closeLabel="Cancel GitHub token setup"
      onClose={props.onClose}
      backdropClassName="github-token-backdrop"
      dialogClassName="github-token-modal"
      description="GitHub MCP uses a personal access token. Korvane stores it encrypted and sends it as an Authorization header."
    >
      <form className="settings-form" onSubmit={submit}>
        <p className="settings-links">
          <a href="https://github.com/settings/personal-access-tokens/new" target="_blank" rel="noopener noreferrer">
            Create a GitHub token
          </a>
          <a
            href="https://docs.github.com/en/authentication/keeping-your-account-and-data-secure/managing-your-personal-access-tokens"
            target="_blank"
            rel="noopener noreferrer"
          >
            GitHub token docs
          </a>
        </p>
        {props.error ? (
          <div className="settings-notice settings-notice-error" role="alert">
            {props.error}
          </div>
        ) : null}
        <label>
          Personal access token
          <input
            type="password"
            data-autofocus
            autoComplete="off"
            placeholder="github_pat_…"
            value={props.token}
            disabled={props.saving}
            onChange={(event) => props.onTokenChange(event.target.value)}
          />
        </label>
        <div className="settings-actions">
          <button type="button" className="settings-secondary" disabled={props.saving} onClick={props.onClose}>
            Cancel
          </button>
          <button type="submit" className="settings-primary" disabled={props.saving || props.token.trim() === ""}>
            {props.saving ? "Saving…" : "Save token"}
          </button>
        </div>
      </form>
    </SettingsModalFrame>
  );
}
