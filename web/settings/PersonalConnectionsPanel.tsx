import type { KeyboardEvent } from "react";
import { formatDateTime } from "./formatDate";
import { scopeSummary } from "./scopeLabels";
import type { Notice, ProviderIntegrationStatus } from "./settingsRecords";
import { IntegrationStatusPill, unknownFact } from "./IntegrationStatusPill";
import { SettingsNotice } from "./SettingsNotice";

export type PersonalTabId = "google" | "outlook";
const tabs: { id: PersonalTabId; label: string }[] = [
  { id: "google", label: "Google" },
  { id: "outlook", label: "Outlook" },
];

export type PersonalConnectionsPanelProps = {
  activeTab: PersonalTabId;
  onSelectTab: (tab: PersonalTabId) => void;
  email: string | null;
  google: ProviderIntegrationStatus | null;
  microsoft: ProviderIntegrationStatus | null;
  busy: boolean;
  statusesLoading: boolean;
  desktop: boolean;
  notice: Notice;
  onConnectGoogle: () => void;
  onDisconnectGoogle: () => void;
  onConnectOutlook: () => void;
  onDisconnectOutlook: () => void;
};

export function PersonalConnectionsPanel(props: PersonalConnectionsPanelProps) {
  const onKeyDown = (event: KeyboardEvent) => {
    const index = tabs.findIndex((tab) => tab.id === props.activeTab);
    const next = { ArrowLeft: index - 1, ArrowRight: index + 1, Home: 0, End: tabs.length - 1 }[event.key];
    if (next === undefined) return;
    event.preventDefault();
    const tab = tabs[(next + tabs.length) % tabs.length]!;
    props.onSelectTab(tab.id);
    document.getElementById(`personal-connection-tab-${tab.id}`)?.focus();
  };
  const who = props.email || "your account";
  return (
    <section className="settings-panel">
      <div className="settings-subtabs" role="tablist" aria-label="Personal connections" onKeyDown={onKeyDown}>
        {tabs.map((tab) => (
          <button
            key={tab.id}
            type="button"
            role="tab"
            id={`personal-connection-tab-${tab.id}`}
            aria-controls={`personal-connection-panel-${tab.id}`}
            aria-selected={tab.id === props.activeTab}
            tabIndex={tab.id === props.activeTab ? 0 : -1}
            className={tab.id === props.activeTab ? "active" : ""}
            onClick={() => props.onSelectTab(tab.id)}
          >
            {tab.label}
          </button>
        ))}
      </div>
      {props.activeTab === "google" ? (
        <ProviderPanel
          id="google"
          eyebrow="Google"
          heading="Personal Google connection"
          text={`Connect your own Google account so Korvane can use user-level Gmail, Calendar, Contacts, and identity context for ${who}.`}
          status={props.google}
          missingEmail="No Google account linked."
          connectLabel={
            props.busy ? "Opening Google…" : props.google?.connected ? "Reconnect Google" : "Connect Google"
          }
          connectDisabled={props.busy}
          busy={props.busy}
          onConnect={props.onConnectGoogle}
          onDisconnect={props.onDisconnectGoogle}
        />
      ) : (
        <ProviderPanel
          id="outlook"
          eyebrow="Outlook"
          heading="Microsoft personal or work account"
          text={`Connect a Microsoft account so Korvane can use user-level Outlook mail, calendar, profile, and file permissions for ${who}.`}
          status={props.microsoft}
          missingEmail="No Outlook account linked."
          connectLabel={props.microsoft?.connected ? "Reconnect Outlook" : "Connect Outlook"}
          connectDisabled={props.busy || props.statusesLoading || !props.desktop}
          busy={props.busy}
          onConnect={props.onConnectOutlook}
          onDisconnect={props.onDisconnectOutlook}
          note={props.desktop ? null : "Outlook desktop sign-in is only available in the Korvane desktop app."}
        />
      )}
      <SettingsNotice notice={props.notice} />
    </section>
  );
}

type ProviderPanelProps = {
  id: PersonalTabId;
  eyebrow: string;
  heading: string;
  text: string;
  status: ProviderIntegrationStatus | null;
  missingEmail: string;
  connectLabel: string;
  connectDisabled: boolean;
  busy: boolean;
  onConnect: () => void;
  onDisconnect: () => void;
  note?: string | null;
};

function ProviderPanel(props: ProviderPanelProps) {
  const status = props.status;
  const connected = status?.connected === true;
  return (
    <div
      className="settings-card-block"
      role="tabpanel"
      id={`personal-connection-panel-${props.id}`}
      aria-labelledby={`personal-connection-tab-${props.id}`}
    >
      <p className="settings-eyebrow">{props.eyebrow}</p>
      <div className="settings-heading-row">
        <h2>{props.heading}</h2>
        <IntegrationStatusPill known={status !== null} connected={connected} />
      </div>
      <p className="settings-muted">{props.text}</p>
      <dl className="settings-facts">
        <dt>Linked email</dt>
        <dd>{status ? status.email || props.missingEmail : unknownFact}</dd>
        <dt>Granted scopes</dt>
        <dd>{status ? scopeSummary(props.id === "google" ? "google" : "microsoft", status.scopes) : unknownFact}</dd>
        <dt>Refresh token</dt>
        <dd>{status ? (status.has_refresh_token ? "Stored on the server" : "Not stored yet") : unknownFact}</dd>
        <dt>Connected at</dt>
        <dd>{status ? (formatDateTime(status.connected_at) ?? "Not connected") : unknownFact}</dd>
      </dl>
      <div className="settings-actions">
        <button type="button" className="settings-primary" disabled={props.connectDisabled} onClick={props.onConnect}>
          {props.connectLabel}
        </button>
        <button
          type="button"
          className="settings-secondary"
          disabled={!connected || props.busy}
          onClick={props.onDisconnect}
        >
          Disconnect
        </button>
      </div>
      {props.note ? <p className="settings-note">{props.note}</p> : null}
    </div>
  );
}
