import { Plug, RefreshCw, Unplug } from "lucide-react";
import { catalogueEntry } from "./managedAppCatalogue";
import { mcpSecretsOf, redactedMcpText } from "./mcpRedaction";
import type { ManagedMcpApp, Notice } from "./settingsRecords";
import { SettingsNotice } from "./SettingsNotice";

export type ManagedAppsPanelProps = {
  apps: ManagedMcpApp[];
  loading: boolean;
  desktop: boolean;
  appKeysInFlight: ReadonlySet<string>;
  notice: Notice;
  onAddMcp: () => void;
  onConnect: (app: ManagedMcpApp) => void;
  onReconnect: (app: ManagedMcpApp) => void;
  onDisconnect: (app: ManagedMcpApp) => void;
};

export function statusPill(app: ManagedMcpApp): { className: string; title: string; detail: string } | null {
  const connection = app.connection;
  if (!connection) return null;
  const base = "managed-app-status-pill managed-app-status-pill-";
  if (connection.auth_required)
    return {
      className: `${base}warning`,
      title: "Setup required",
      detail: "Authentication is required before agent runs can use this app.",
    };
  if (connection.last_error)
    return {
      className: `${base}danger`,
      title: "Connection issue",
      detail: redactedMcpText(connection.last_error, mcpSecretsOf(connection)),
    };
  return {
    className: `${base}success`,
    title: "Connected",
    detail: "Managed MCP connection is ready for desktop agent runs.",
  };
}

export function ManagedAppsPanel(props: ManagedAppsPanelProps) {
  return (
    <section className="settings-panel">
      <div className="settings-heading-row">
        <div>
          <h2>Managed apps</h2>
          <p className="settings-muted">Connect Korvane-supported apps with managed MCP endpoints.</p>
        </div>
        <button type="button" className="settings-secondary" onClick={props.onAddMcp}>
          + Add MCP
        </button>
      </div>
      {props.desktop ? null : (
        <p className="settings-note">Apps setup is available in the desktop app because OAuth completes locally.</p>
      )}
      <div className="managed-app-grid" aria-live="polite">
        {props.loading ? (
          <p className="settings-muted">Loading apps…</p>
        ) : (
          props.apps.map((app) => <AppCard key={app.app_key} app={app} {...props} />)
        )}
      </div>
      <SettingsNotice notice={props.notice} />
    </section>
  );
}

function AppCard({
  app,
  appKeysInFlight,
  onConnect,
  onReconnect,
  onDisconnect,
}: { app: ManagedMcpApp } & ManagedAppsPanelProps) {
  const entry = catalogueEntry(app.app_key);
  const pill = statusPill(app);
  const locked = appKeysInFlight.has(app.app_key);
  return (
    <article className="managed-app-card">
      <div className="managed-app-card-top">
        <span className="managed-app-mark">{entry?.mark ?? null}</span>
        <div className="managed-app-buttons">
          {!app.connection ? (
            <button type="button" className="settings-primary" disabled={locked} onClick={() => onConnect(app)}>
              <Plug size={14} aria-hidden="true" /> Connect
            </button>
          ) : app.connection.auth_required ? (
            <button type="button" className="settings-primary" disabled={locked} onClick={() => onReconnect(app)}>
              Continue setup
            </button>
          ) : (
            <button
              type="button"
              className="settings-icon-button"
              aria-label={`Reconnect ${app.label}`}
              title="Reconnect"
              disabled={locked}
              onClick={() => onReconnect(app)}
            >
              <RefreshCw size={14} aria-hidden="true" />
            </button>
          )}
          {app.connection ? (
            <button
              type="button"
              className="settings-icon-button"
              aria-label={`Disconnect ${app.label}`}
              title="Disconnect"
              disabled={locked}
              onClick={() => onDisconnect(app)}
            >
              <Unplug size={14} aria-hidden="true" />
            </button>
          ) : null}
        </div>
      </div>
      <div className="settings-heading-row">
        <h3>{app.label}</h3>
        {pill ? (
          <span className={pill.className} title={pill.detail}>
            {pill.title}
          </span>
        ) : null}
      </div>
      {entry ? <p className="settings-muted">{entry.description}</p> : null}
    </article>
  );
}
