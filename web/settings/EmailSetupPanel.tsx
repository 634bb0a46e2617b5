import type { FormEvent } from "react";
import type { AdminState, AdminStore } from "./adminStore";
import { emailStatusLabel } from "./emailStatus";
import { formatDateTime } from "./formatDate";
import type { Notice } from "./settingsRecords";
import { SettingsNotice } from "./SettingsNotice";

export function EmailSetupPanel({ state, store, notice }: { state: AdminState; store: AdminStore; notice: Notice }) {
  const setup = state.setup;
  const idle = !state.loading && !state.submitting;
  const canSave =
    idle && state.senderName.trim() !== "" && state.fromAddress.trim() !== "" && state.apiKey.trim() !== "";
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void store.saveEmailSetup();
  };
  return (
    <section className="settings-panel">
      <p className="settings-eyebrow">Admin</p>
      <div className="settings-heading-row">
        <h2>Email setup</h2>
        <span className={setup?.configured ? "integration-status connected" : "integration-status"}>
          {emailStatusLabel(setup?.status)}
        </span>
      </div>
      <p className="settings-muted">
        Configure the workspace email provider used for verification and password reset delivery.
      </p>
      <dl className="settings-facts">
        <dt>Provider</dt>
        <dd>{setup?.provider || "Not configured"}</dd>
        <dt>From address</dt>
        <dd>{setup?.from_address || "Not configured"}</dd>
        <dt>Last validated</dt>
        <dd>{formatDateTime(setup?.last_validated_at) ?? "Not validated"}</dd>
      </dl>
      <form className="settings-form" onSubmit={submit}>
        <label>
          Provider
          <select value={state.provider} onChange={(event) => store.update({ provider: event.target.value })}>
            <option value="resend">Resend</option>
          </select>
        </label>
        <label>
          Sender name
          <input value={state.senderName} onChange={(event) => store.update({ senderName: event.target.value })} />
        </label>
        <label>
          From address
          <input
            type="email"
            value={state.fromAddress}
            onChange={(event) => store.update({ fromAddress: event.target.value })}
          />
        </label>
        <label>
          API key
          <input
            type="password"
            autoComplete="new-password"
            placeholder={setup?.has_api_key ? "Saved on server. Enter a new key to rotate it." : "Paste Resend API key"}
            value={state.apiKey}
            onChange={(event) => store.update({ apiKey: event.target.value })}
          />
        </label>
        <div className="settings-actions">
          <button type="submit" className="settings-primary" disabled={!canSave}>
            Save email setup
          </button>
          <button
            type="button"
            className="settings-secondary"
            disabled={!idle || !setup?.configured}
            onClick={() => void store.verifyEmailSetup()}
          >
            Verify connection
          </button>
        </div>
      </form>
      {setup?.last_validation_error ? <p className="settings-note">{setup.last_validation_error}</p> : null}
      <SettingsNotice notice={notice} />
    </section>
  );
}
