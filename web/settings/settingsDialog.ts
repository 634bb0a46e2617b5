// One showing of the settings dialog: the frame every tab shares and one store per tab, made together
// and ended together, and what spans the tabs (a new session, the loads for the tab shown).
import type { CurrentUser } from "../client/records";
import type { Store } from "../shared/store";
import { createAccountStore, type AccountState } from "./accountStore";
import { createConnectionStore, loadStatuses, notLoadedStatuses, type ConnectionState } from "./connectionStore";
import { createManagedAppsStore, loadManagedApps, notLoadedApps, type ManagedAppsState } from "./managedAppsStore";
import { createMcpStore, loadMcpConnections, notLoadedMcp, type McpState } from "./mcpStore";
import {
  createSettingsFrame,
  updaterOf,
  type SettingsFrame,
  type SettingsSession,
  type SettingsTab,
} from "./settingsFrame";
import { createWorkspaceStore, type WorkspaceState } from "./workspaceStore";

export type SettingsDialog = {
  frame: SettingsFrame;
  account: Store<AccountState>;
  connection: Store<ConnectionState>;
  workspace: Store<WorkspaceState>;
  managedApps: Store<ManagedAppsState>;
  mcp: Store<McpState>;
};

export function createSettingsDialog(tab: SettingsTab = "account", user: CurrentUser | null = null): SettingsDialog {
  return {
    frame: createSettingsFrame(tab),
    account: createAccountStore(user),
    connection: createConnectionStore(),
    workspace: createWorkspaceStore(),
    managedApps: createManagedAppsStore(),
    mcp: createMcpStore(),
  };
}

// Nothing changes after this; a Google check in flight stops at its next turn.
export function closeSettingsDialog({ frame }: SettingsDialog): void {
  frame.closed = true;
}

// A new access token (also the first one) forgets everything loaded for the last one.
export function setSettingsSession(dialog: SettingsDialog, session: SettingsSession): void {
  const { frame } = dialog;
  const tokenChanged = session.accessToken !== frame.session.accessToken;
  frame.session = session;
  if (!tokenChanged) return;
  frame.generation += 1;
  frame.statusRequest = null;
  updaterOf(frame, dialog.connection)(notLoadedStatuses);
  updaterOf(frame, dialog.workspace)({ slack: null });
  updaterOf(frame, dialog.managedApps)(notLoadedApps);
  updaterOf(frame, dialog.mcp)(notLoadedMcp());
}

// Runs whenever the token, the tab or the loaded flags change.
export function loadForActiveTab(dialog: SettingsDialog): void {
  const { frame } = dialog;
  if (!frame.session.accessToken) return;
  const { tab } = frame.store.getSnapshot();
  if ((tab === "connection" || tab === "workspace") && !dialog.connection.getSnapshot().statusesLoaded)
    void loadStatuses(frame, dialog.connection, dialog.workspace);
  if (tab !== "apps") return;
  const { managedAppsLoaded, managedAppsLoading } = dialog.managedApps.getSnapshot();
  const { mcpLoaded, mcpLoading } = dialog.mcp.getSnapshot();
  if (!managedAppsLoaded && !managedAppsLoading) void loadManagedApps(frame, dialog.managedApps);
  if (!mcpLoaded && !mcpLoading) void loadMcpConnections(frame, dialog.mcp);
}
