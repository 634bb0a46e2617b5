import type { FormEvent } from "react";
import { formatDateTime } from "./formatDate";
import type { Notice, SlackConnectionStatus } from "./settingsRecords";
import { IntegrationStatusPill, unknownFact } from "./IntegrationStatusPill";
import { SettingsNotice } from "./SettingsNotice";

export type SlackWorkspacePanelProps = {
  status: SlackConnectionStatus | null;
  label: string;
  botToken: string;
  statusesLoading: boolean;
  saving: boolean;
  notice: Notice;
  onLabelChange: (label: string) => void;
  onBotTokenChange: (token: string) => void;
  onSave: () => void;
};

export function SlackWorkspacePanel(props: SlackWorkspacePanelProps) {
  const status = props.status;
  const configured = status?.configured === true;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onSave();
  };
  return (
    <section className="settings-panel">
      <p className="settings-eyebrow">Slack</p>
      <div className="settings-heading-row">
        <h2>Workspace Slack connection</h2>
        <IntegrationStatusPill known={props.status !== null} connected={configured} />
      </div>
      <p className="settings-muted">
        Add one Slack bot token for shared workspace channel discovery and future ingestion. This is a workspace-level
        connection and is not tied to one user account.
      </p>
      <dl className="settings-facts">
        <dt>Connection label</dt>
        <dd>{status ? status.label || "No Slack workspace linked." : unknownFact}</dd>
        <dt>Workspace</dt>
        <dd>{status ? status.team_name || status.team_id || "Not configured yet" : unknownFact}</dd>
        <dt>Bot user</dt>
        <dd>{status ? status.bot_user_id || "Not configured yet" : unknownFact}</dd>
        <dt>Validated at</dt>
        <dd>{status ? (formatDateTime(status.last_validated_at) ?? "Not validated") : unknownFact}</dd>
      </dl>
      <form className="settings-form" onSubmit={submit}>
        <label>
          Label
          <input value={props.label} onChange={(event) => props.onLabelChange(event.target.value)} />
        </label>
        <label>
          Bot token
          <input
            type="password"
            autoComplete="off"
            placeholder="Paste Slack bot token"
            value={props.botToken}
            onChange={(event) => props.onBotTokenChange(event.target.value)}
          />
        </label>
        <button
          type="submit"
          className="settings-primary"
          disabled={props.statusesLoading || props.saving || props.botToken.trim() === ""}
        >
          {configured ? "Update Slack Token" : "Connect Slack"}
        </button>
      </form>
      <p className="settings-note">
        Create a Slack app, grant the bot token at least channels:read and groups:read, then paste the bot token here.
      </p>
      <SettingsNotice notice={props.notice} />
    </section>
  );
}
