import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { GithubTokenDialog } from "./GithubTokenDialog";
import { ManagedAppsPanel, type ManagedAppsPanelProps } from "./ManagedAppsPanel";
import { emptyMcpForm } from "./mcpForm";
import { McpServersPanel, type McpServersPanelProps } from "./McpServersPanel";
import type { ManagedMcpApp, McpConnection } from "./settingsRecords";
import { SlackWorkspacePanel } from "./SlackWorkspacePanel";

const appsProps = (apps: ManagedMcpApp[]): ManagedAppsPanelProps => ({
  apps,
  loading: false,
  desktop: true,
  appKeysInFlight: new Set(),
  notice: null,
  onAddMcp: vi.fn(),
  onConnect: vi.fn(),
  onReconnect: vi.fn(),
  onDisconnect: vi.fn(),
});

const connection = (change: Partial<McpConnection>): McpConnection => ({
  id: "c1",
  label: "Server",
  transport: "streamable_http",
  url: "https://s.example/mcp",
  enabled: true,
  has_headers: false,
  has_env: false,
  auth_required: false,
  created_at: "2026-01-01T00:00:00Z",
  updated_at: "2026-01-01T00:00:00Z",
  ...change,
});

const mcpProps = (connections: McpConnection[]): McpServersPanelProps => ({
  mode: "list",
  connections,
  loading: false,
  saving: false,
  togglesInFlight: new Set(),
  form: emptyMcpForm(),
  notice: null,
  onFormChange: vi.fn(),
  onSave: vi.fn(),
  onCancel: vi.fn(),
  onEdit: vi.fn(),
  onRemove: vi.fn(),
  onToggle: vi.fn(),
  onAuthenticate: vi.fn(),
});

describe("ManagedAppsPanel", () => {
  it.each([
    ["no connection offers Connect", null, "Connect", null],
    [
      "a connection that needs OAuth offers Continue setup",
      { auth_required: true },
      "Continue setup",
      "Setup required",
    ],
    ["a failing connection shows its issue", { last_error: "token expired" }, "Reconnect Jira", "Connection issue"],
    ["a ready connection", {}, "Reconnect Jira", "Connected"],
  ])("%s", (_name, change, button, pill) => {
    const app: ManagedMcpApp = {
      app_key: "jira",
      label: "Jira",
      transport: "streamable_http",
      url: "https://j.example/mcp",
      connection: change ? connection(change) : null,
    };
    render(<ManagedAppsPanel {...appsProps([app])} />);
    expect(screen.getByRole("button", { name: new RegExp(button) })).toBeInTheDocument();
    if (pill) expect(screen.getByText(pill)).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Disconnect Jira" }) !== null).toBe(change !== null);
  });

  it("shows an app outside the catalogue with its label only", () => {
    const { container } = render(
      <ManagedAppsPanel
        {...appsProps([{ app_key: "slack", label: "Slack", transport: "streamable_http", url: "", connection: null }])}
      />,
    );
    const card = container.querySelector(".managed-app-card")!;
    expect(within(card as HTMLElement).getByRole("heading", { name: "Slack" })).toBeInTheDocument();
    expect(card.querySelector("svg:not(.lucide), img")).toBeNull();
    expect(card.querySelector(".settings-muted")).toBeNull();
  });
});

describe("McpServersPanel list", () => {
  it.each([
    [
      "a stdio server needing OAuth cannot authenticate without a URL",
      connection({ transport: "stdio", url: null, command: "run", auth_required: true }),
      "run",
      "STDIO",
      true,
    ],
    [
      "an sse server shows SSE and its URL",
      connection({ transport: "sse", url: "https://e.example/sse" }),
      "https://e.example/sse",
      "SSE",
      null,
    ],
    [
      "stored secrets are named",
      connection({ has_headers: true, has_env: true }),
      "https://s.example/mcp",
      "Streamable HTTP · headers stored · env stored",
      null,
    ],
  ])("%s", (_name, server, target, details, authenticateDisabled) => {
    render(<McpServersPanel {...mcpProps([server])} />);
    expect(screen.getByText(target)).toBeInTheDocument();
    expect(screen.getByText(details)).toBeInTheDocument();
    const authenticate = screen.queryByRole("button", { name: "Authenticate" });
    if (authenticateDisabled === null) expect(authenticate).toBeNull();
    else expect(authenticate).toBeDisabled();
  });

  it("says when there are no servers", () => {
    render(<McpServersPanel {...mcpProps([])} />);
    expect(screen.getByText("No MCP servers connected")).toBeInTheDocument();
  });
});

describe("token fields", () => {
  it.each([
    [
      "GitHub",
      () =>
        render(
          <GithubTokenDialog
            token="   "
            saving={false}
            error=""
            onTokenChange={vi.fn()}
            onSave={vi.fn()}
            onClose={vi.fn()}
          />,
        ),
      "Save token",
    ],
    [
      "Slack",
      () =>
        render(
          <SlackWorkspacePanel
            status={null}
            label=""
            botToken="   "
            statusesLoading={false}
            saving={false}
            notice={null}
            onLabelChange={vi.fn()}
            onBotTokenChange={vi.fn()}
            onSave={vi.fn()}
          />,
        ),
      "Connect Slack",
    ],
  ])("a %s token of blanks keeps the save button disabled", (_name, show, button) => {
    show();
    expect(screen.getByRole("button", { name: button })).toBeDisabled();
  });

  it("shows a Slack workspace by its id when it has no name", () => {
    render(
      <SlackWorkspacePanel
        status={{ configured: true, label: "Team", team_id: "T123", team_name: null }}
        label="Team"
        botToken=""
        statusesLoading={false}
        saving={false}
        notice={null}
        onLabelChange={vi.fn()}
        onBotTokenChange={vi.fn()}
        onSave={vi.fn()}
      />,
    );
    expect(screen.getByText("T123")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Update Slack Token" })).toBeInTheDocument();
  });

  it("the GitHub dialog's click inside does not reach the backdrop", () => {
    const onClose = vi.fn();
    render(
      <GithubTokenDialog token="" saving={false} error="" onTokenChange={vi.fn()} onSave={vi.fn()} onClose={onClose} />,
    );
    fireEvent.click(screen.getByLabelText("Personal access token"));
    fireEvent.click(document.querySelector(".github-token-backdrop")!);
    expect(onClose).not.toHaveBeenCalled();
  });
});
