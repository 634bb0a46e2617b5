import type { FormEvent } from "react";
import { Pencil, Trash2 } from "lucide-react";
import {
  canSaveMcpForm,
  editRow,
  freshRow,
  mcpTargetLine,
  mcpTransportLabel,
  removeRow,
  type McpForm,
  type McpRow,
  type McpRowListName,
} from "./mcpForm";
import { mcpSecretsOf, redactedMcpText } from "./mcpRedaction";
import type { McpConnection, Notice } from "./settingsRecords";
import { SettingsNotice } from "./SettingsNotice";
import { SlideToggle } from "./SlideToggle";

export type McpServersPanelProps = {
  mode: "list" | "form";
  connections: McpConnection[];
  loading: boolean;
  saving: boolean;
  togglesInFlight: ReadonlySet<string>;
  form: McpForm;
  notice: Notice;
  onFormChange: (change: Partial<McpForm>) => void;
  onSave: () => void;
  onCancel: () => void;
  onEdit: (connection: McpConnection) => void;
  onRemove: (connection: McpConnection) => void;
  onToggle: (connection: McpConnection) => void;
  onAuthenticate: (connection: McpConnection) => void;
};

export function McpServersPanel(props: McpServersPanelProps) {
  return props.mode === "form" ? <McpServerForm {...props} /> : <McpServerList {...props} />;
}

function McpServerList(props: McpServersPanelProps) {
  return (
    <section className="settings-panel">
      <h2>MCP servers</h2>
      <p className="settings-muted">Connect external tools and data sources for your Korvane agent runs.</p>
      <h3>Servers</h3>
      <div className="mcp-server-list" aria-live="polite">
        {props.loading ? <p className="settings-muted">Loading MCP servers…</p> : null}
        {!props.loading && props.connections.length === 0 ? (
          <p className="settings-muted">No MCP servers connected</p>
        ) : null}
        {props.connections.map((connection) => (
          <McpServerCard key={connection.id} connection={connection} {...props} />
        ))}
      </div>
      <SettingsNotice notice={props.notice} />
    </section>
  );
}

function McpServerCard({
  connection,
  saving,
  togglesInFlight,
  onToggle,
  onEdit,
  onRemove,
  onAuthenticate,
}: { connection: McpConnection } & McpServersPanelProps) {
  const details =
    mcpTransportLabel(connection.transport) +
    (connection.has_headers ? " · headers stored" : "") +
    (connection.has_env ? " · env stored" : "");
  return (
    <article className="mcp-server-card">
      <SlideToggle
        checked={connection.enabled}
        label={connection.enabled ? "Disable MCP server" : "Enable MCP server"}
        disabled={togglesInFlight.has(connection.id)}
        onChange={() => onToggle(connection)}
      />
      <div className="mcp-server-card-body">
        <h4>{connection.label}</h4>
        <p className="mcp-server-target">{mcpTargetLine(connection)}</p>
        <small>{details}</small>
        {connection.auth_required ? (
          <p className="settings-error-line">
            Authentication required. Connect this MCP server before agent runs can use it.
          </p>
        ) : connection.last_error ? (
          <p className="settings-error-line">{redactedMcpText(connection.last_error, mcpSecretsOf(connection))}</p>
        ) : null}
      </div>
      <div className="mcp-server-card-actions">
        {connection.auth_required ? (
          <button
            type="button"
            className="settings-primary"
            disabled={saving || !connection.url}
            onClick={() => onAuthenticate(connection)}
          >
            Authenticate
          </button>
        ) : null}
        <button
          type="button"
          className="settings-icon-button"
          aria-label="Edit MCP server"
          disabled={saving}
          onClick={() => onEdit(connection)}
        >
          <Pencil size={14} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="settings-icon-button"
          aria-label="Remove MCP server"
          disabled={saving}
          onClick={() => onRemove(connection)}
        >
          <Trash2 size={14} aria-hidden="true" />
        </button>
      </div>
    </article>
  );
}

function McpServerForm(props: McpServersPanelProps) {
  const { form, saving, onFormChange } = props;
  const text = (key: "name" | "url" | "command" | "cwd" | "bearerTokenEnvVar") => ({
    value: form[key],
    onChange: (event: { target: { value: string } }) => onFormChange({ [key]: event.target.value }),
  });
  const rows = (list: McpRowListName) => ({
    rows: form[list],
    onChange: (next: McpRow[]) => onFormChange({ [list]: next }),
  });
  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onSave();
  };
  return (
    <section className="settings-panel">
      <button type="button" className="settings-link-button" disabled={saving} onClick={props.onCancel}>
        ← Back
      </button>
      <h2>{form.editingId ? "Edit MCP server" : "Connect to a custom MCP"}</h2>
      <p className="settings-muted">Add the server details and optional secrets for your agent runs.</p>
      <form className="settings-form" onSubmit={submit}>
        <label>
          Name
          <input required maxLength={255} placeholder="MCP server name" {...text("name")} />
        </label>
        <div className="mcp-transport-switch" role="group" aria-label="Transport">
          {(["stdio", "streamable_http"] as const).map((transport) => (
            <button
              key={transport}
              type="button"
              className={form.transport === transport ? "active" : ""}
              aria-pressed={form.transport === transport}
              onClick={() => onFormChange({ transport })}
            >
              {mcpTransportLabel(transport)}
            </button>
          ))}
        </div>
        {form.transport === "stdio" ? (
          <>
            <label>
              Command to launch
              <input
                required
                maxLength={2048}
                placeholder="npx -y @modelcontextprotocol/server-filesystem ~/code"
                {...text("command")}
              />
            </label>
            <RowSection title="Arguments" addLabel="Add argument" ariaName="argument" {...rows("args")} />
            <RowSection
              title="Environment variables"
              addLabel="Add environment variable"
              ariaName="environment variable"
              keyed
              secret
              {...rows("env")}
            />
            <RowSection
              title="Environment variable passthrough"
              addLabel="Add variable"
              ariaName="environment variable passthrough"
              {...rows("envPassthrough")}
            />
            <label>
              Working directory
              <input maxLength={2048} placeholder="~/code" {...text("cwd")} />
            </label>
          </>
        ) : (
          <>
            <label>
              URL
              <input type="url" required maxLength={2048} placeholder="https://mcp.example.com/mcp" {...text("url")} />
            </label>
            <label>
              Bearer token env var
              <input maxLength={255} placeholder="MCP_BEARER_TOKEN" {...text("bearerTokenEnvVar")} />
            </label>
            <RowSection title="Headers" addLabel="Add header" ariaName="header" keyed secret {...rows("headers")} />
            <RowSection
              title="Headers from environment variables"
              addLabel="Add variable"
              ariaName="header environment variable"
              keyed
              {...rows("headerEnv")}
            />
          </>
        )}
        <div className="settings-actions">
          <button type="submit" className="settings-primary" disabled={saving || !canSaveMcpForm(form)}>
            {form.editingId ? "Save changes" : "Save"}
          </button>
          <button type="button" className="settings-secondary" disabled={saving} onClick={props.onCancel}>
            Cancel
          </button>
        </div>
      </form>
      <SettingsNotice notice={props.notice} />
    </section>
  );
}

type RowSectionProps = {
  title: string;
  addLabel: string;
  ariaName: string;
  keyed?: boolean;
  secret?: boolean;
  rows: McpRow[];
  onChange: (rows: McpRow[]) => void;
};

function RowSection({ title, addLabel, ariaName, keyed = false, secret = false, rows, onChange }: RowSectionProps) {
  return (
    <fieldset className="mcp-row-section">
      <legend>{title}</legend>
      {rows.map((row) => (
        <div className="mcp-row" key={row.id}>
          {keyed ? (
            <input
              aria-label={`${ariaName} key`}
              placeholder="Key"
              value={row.key}
              onChange={(event) => onChange(editRow(rows, row.id, { key: event.target.value }))}
            />
          ) : null}
          <input
            aria-label={keyed ? `${ariaName} value` : ariaName}
            placeholder={keyed ? "Value" : undefined}
            type={secret ? "password" : "text"}
            value={row.value}
            onChange={(event) => onChange(editRow(rows, row.id, { value: event.target.value }))}
          />
          <button
            type="button"
            className="settings-secondary"
            aria-label={`Remove ${ariaName}`}
            onClick={() => onChange(removeRow(rows, row.id))}
          >
            Remove
          </button>
        </div>
      ))}
      <button type="button" className="settings-link-button" onClick={() => onChange([...rows, freshRow()])}>
        + {addLabel}
      </button>
    </fieldset>
  );
}
