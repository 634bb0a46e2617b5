// The state and the handlers of one showing of the settings dialog. Every handler sets its busy
// flag, clears the notice texts, runs one command and shows a fixed sentence or the formatted error.
import { formatErrorMessage } from "../shared/errorMessage";
import { createStore, type Store } from "../shared/store";
import { runBusyAction, type BusyAction } from "./busyAction";
import { isDesktopRuntime } from "../client/runtime";
import {
  authChangePassword,
  authUpdateCurrentUser,
  googleIntegrationDisconnect,
  googleIntegrationStatus,
  integrationSettingsStatus,
  managedGithubMcpToken,
  managedMcpAppConnect,
  managedMcpAppDisconnect,
  managedMcpAppList,
  mcpConnectionCreate,
  mcpConnectionDelete,
  mcpConnectionList,
  mcpConnectionUpdate,
  mcpDesktopConnect,
  microsoftIntegrationDisconnect,
  slackConfigureBotToken,
} from "../client/service";
import type { CurrentUser } from "../client/records";
import type { McpConnectionRequest, McpConnectionUpdateRequest } from "../client/records";
import { initialAccountName } from "./accountRules";
import { connectGoogle, connectOutlook } from "./integrationCommands";
import { buildMcpPayload, emptyMcpForm, mcpFormFromConnection, mcpSavedMessage, type McpForm } from "./mcpForm";
import type { ManagedMcpApp, McpConnection, ProviderIntegrationStatus, SlackConnectionStatus } from "./settingsRecords";

export type SettingsTab = "account" | "connection" | "apps" | "workspace" | "chat" | "speech";
export type PersonalTab = "google" | "outlook";
export type AppsTab = "managed" | "mcp";

export const mcpDesktopOnlyMessage = "MCP OAuth is only available in the desktop app.";
export const managedAppDesktopOnlyMessage = "Managed app OAuth is only available in the desktop app.";
export const defaultSlackLabel = "Workspace Slack";
export const googlePollIntervalMs = 1500;
export const googlePollLimit = 40;

export type SettingsState = {
  tab: SettingsTab;
  personalTab: PersonalTab;
  accountName: string;
  google: ProviderIntegrationStatus | null;
  microsoft: ProviderIntegrationStatus | null;
  slack: SlackConnectionStatus | null;
  slackLabel: string;
  slackBotToken: string;
  statusesLoaded: boolean;
  statusesLoading: boolean;
  appsTab: AppsTab;
  managedApps: ManagedMcpApp[];
  managedAppsLoaded: boolean;
  managedAppsLoading: boolean;
  appKeysInFlight: ReadonlySet<string>;
  githubDialogOpen: boolean;
  githubToken: string;
  githubSaving: boolean;
  mcpConnections: McpConnection[];
  mcpLoaded: boolean;
  mcpLoading: boolean;
  mcpSaving: boolean;
  mcpTogglesInFlight: ReadonlySet<string>;
  mcpMode: "list" | "form";
  mcpForm: McpForm;
  profileSaving: boolean;
  passwordSaving: boolean;
  connectionBusy: boolean;
  slackSaving: boolean;
  currentPassword: string;
  newPassword: string;
  error: string;
  success: string;
};

export const disconnectedStatus = (provider: "google" | "microsoft"): ProviderIntegrationStatus => ({
  connected: false,
  provider,
  email: null,
  scopes: [],
  has_refresh_token: false,
  connected_at: null,
  updated_at: null,
});

export type SettingsSession = { accessToken: string | null; updateCurrentUser: (user: CurrentUser | null) => void };

type Waiter = (ms: number) => Promise<void>;
const wait: Waiter = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export class SettingsStore {
  // What the dialog shows; the session and the request bookkeeping live beside it.
  readonly store: Store<SettingsState>;
  private session: SettingsSession = { accessToken: null, updateCurrentUser: () => {} };
  private generation = 0;
  private statusRequest: Promise<void> | null = null;
  private closed = false;

  constructor(tab: SettingsTab = "account", user: CurrentUser | null = null) {
    this.store = createStore<SettingsState>(
      {
        tab,
        personalTab: "google",
        accountName: initialAccountName(user),
        google: null,
        microsoft: null,
        slack: null,
        slackLabel: defaultSlackLabel,
        slackBotToken: "",
        statusesLoaded: false,
        statusesLoading: false,
        appsTab: "managed",
        managedApps: [],
        managedAppsLoaded: false,
        managedAppsLoading: false,
        appKeysInFlight: new Set(),
        githubDialogOpen: false,
        githubToken: "",
        githubSaving: false,
        mcpConnections: [],
        mcpLoaded: false,
        mcpLoading: false,
        mcpSaving: false,
        mcpTogglesInFlight: new Set(),
        mcpMode: "list",
        mcpForm: emptyMcpForm(),
        profileSaving: false,
        passwordSaving: false,
        connectionBusy: false,
        slackSaving: false,
        currentPassword: "",
        newPassword: "",
        error: "",
        success: "",
      },
      { ownedByComponent: true },
    );
  }

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  getSnapshot = (): SettingsState => this.store.getSnapshot();

  private get state(): SettingsState {
    return this.store.getSnapshot();
  }

  close(): void {
    this.closed = true;
  }

  update(change: Partial<SettingsState>): void {
    if (this.closed) return;
    this.store.setState((state) => ({ ...state, ...change }));
  }

  private texts(error: string, success: string): void {
    this.update({ error, success });
  }

  private fail(error: unknown, change: Partial<SettingsState> = {}): void {
    this.update({ ...change, error: formatErrorMessage(error) });
  }

  private busy(action: BusyAction<SettingsState>, run: () => Promise<void>): Promise<void> {
    return runBusyAction((change) => this.update(change), action, run);
  }

  private static readonly cleared = { error: "", success: "" };

  selectTab(tab: SettingsTab): void {
    this.update({ tab, error: "", success: "" });
  }

  selectPersonalTab(personalTab: PersonalTab): void {
    this.update({ personalTab, error: "", success: "" });
  }

  // A new access token (also the first one) forgets everything loaded for the last one.
  setSession(session: SettingsSession): void {
    const tokenChanged = session.accessToken !== this.session.accessToken;
    this.session = session;
    if (!tokenChanged) return;
    this.generation += 1;
    this.statusRequest = null;
    this.update({
      google: null,
      microsoft: null,
      slack: null,
      statusesLoaded: false,
      statusesLoading: false,
      managedApps: [],
      managedAppsLoaded: false,
      managedAppsLoading: false,
      mcpConnections: [],
      mcpLoaded: false,
      mcpLoading: false,
      mcpForm: emptyMcpForm(),
      mcpMode: "list",
    });
  }

  syncAccountName(user: CurrentUser | null): void {
    this.update({ accountName: initialAccountName(user) });
  }

  // Runs whenever the token, the tab or the loaded flags change.
  loadForActiveTab(): void {
    const { tab, statusesLoaded, managedAppsLoaded, managedAppsLoading, mcpLoaded, mcpLoading } = this.state;
    if (!this.session.accessToken) return;
    if ((tab === "connection" || tab === "workspace") && !statusesLoaded) void this.loadStatuses();
    if (tab !== "apps") return;
    if (!managedAppsLoaded && !managedAppsLoading) void this.loadManagedApps();
    if (!mcpLoaded && !mcpLoading) void this.loadMcpConnections();
  }

  loadStatuses(): Promise<void> {
    if (this.state.statusesLoaded) return Promise.resolve();
    if (this.statusRequest) return this.statusRequest;
    const token = this.session.accessToken;
    if (!token) return Promise.resolve();
    const generation = this.generation;
    // The error text stays: the outcome of a browser Google sign-in arrives with this very load.
    this.update({ statusesLoading: true });
    const request = (async () => {
      try {
        const status = await integrationSettingsStatus(token);
        if (generation !== this.generation) return;
        this.update({
          google: status.google,
          microsoft: status.microsoft,
          slack: status.slack,
          ...(status.slack?.label ? { slackLabel: status.slack.label } : {}),
          statusesLoaded: true,
        });
      } catch (error) {
        if (generation === this.generation) this.fail(error);
      } finally {
        // One request runs per generation, so an unchanged generation means this one is in flight.
        if (generation === this.generation) {
          this.statusRequest = null;
          this.update({ statusesLoading: false });
        }
      }
    })();
    this.statusRequest = request;
    return request;
  }

  private restartStatusLoad(): void {
    this.generation += 1;
    this.statusRequest = null;
    this.update({ statusesLoaded: false, statusesLoading: false });
  }

  async loadManagedApps(): Promise<void> {
    const token = this.session.accessToken;
    if (!token) return;
    await this.busy({ busy: "managedAppsLoading", start: { error: "" } }, async () => {
      const apps = await managedMcpAppList(token);
      this.update({ managedApps: Array.isArray(apps) ? apps : [], managedAppsLoaded: true });
    });
  }

  async loadMcpConnections(): Promise<void> {
    const token = this.session.accessToken;
    if (!token) return;
    await this.busy({ busy: "mcpLoading", start: { error: "" } }, async () => {
      const connections = await mcpConnectionList(token);
      this.update({ mcpConnections: Array.isArray(connections) ? connections : [], mcpLoaded: true });
    });
  }

  // ------------------------------------------------------------- account

  async saveAccount(): Promise<void> {
    const token = this.session.accessToken;
    if (!token) return;
    await this.busy({ busy: "profileSaving", start: SettingsStore.cleared }, async () => {
      const trimmed = this.state.accountName.trim();
      const user = await authUpdateCurrentUser(token, trimmed || null);
      this.session.updateCurrentUser(user);
      this.update({ accountName: user.full_name ?? "", success: "Account updated." });
    });
  }

  async changePassword(): Promise<void> {
    const token = this.session.accessToken;
    if (!token) return;
    await this.busy({ busy: "passwordSaving", start: SettingsStore.cleared }, async () => {
      await authChangePassword(token, this.state.currentPassword, this.state.newPassword);
      this.update({ currentPassword: "", newPassword: "", success: "Password updated." });
    });
  }

  // ------------------------------------------------------------- Google and Outlook

  async connectGoogle(waitFor: Waiter = wait): Promise<void> {
    const token = this.session.accessToken;
    if (!token) {
      this.update({ error: "Log in before connecting Google." });
      return;
    }
    this.restartStatusLoad();
    await this.busy({ busy: "connectionBusy", start: { error: "", success: "Opening Google sign-in…" } }, async () => {
      await connectGoogle(token);
      if (!isDesktopRuntime()) return;
      this.update({ success: "Finish Google connection in your browser, then return here." });
      for (let check = 0; check < googlePollLimit && !this.closed; check += 1) {
        await waitFor(googlePollIntervalMs);
        const status = await googleIntegrationStatus(token);
        this.update({ google: status });
        if (status.connected) {
          this.update({ success: "Google connected successfully." });
          return;
        }
      }
    });
  }

  async disconnectProvider(provider: "google" | "microsoft"): Promise<void> {
    const token = this.session.accessToken;
    if (!token) return;
    await this.busy({ busy: "connectionBusy", start: SettingsStore.cleared }, async () => {
      if (provider === "google") {
        await googleIntegrationDisconnect(token);
        this.update({ google: disconnectedStatus("google"), success: "Google disconnected." });
      } else {
        await microsoftIntegrationDisconnect(token);
        this.update({ microsoft: disconnectedStatus("microsoft"), success: "Outlook disconnected." });
      }
    });
  }

  async connectOutlook(): Promise<void> {
    const token = this.session.accessToken;
    if (!token || !isDesktopRuntime()) return;
    await this.busy({ busy: "connectionBusy", start: SettingsStore.cleared }, async () => {
      const status = await connectOutlook(token);
      this.update({ microsoft: status, success: "Outlook connected successfully." });
    });
  }

  // The outcome of the browser's Google sign-in, read from the settings route's query.
  showGoogleResult(google: string | null, message: string | null): void {
    if (google === "success")
      this.update({ tab: "connection", personalTab: "google", error: "", success: "Google connected successfully." });
    if (google === "error")
      this.update({
        tab: "connection",
        personalTab: "google",
        success: "",
        error: message || "Google connection failed.",
      });
  }

  // ------------------------------------------------------------- Slack

  async saveSlack(): Promise<void> {
    const token = this.session.accessToken;
    const botToken = this.state.slackBotToken.trim();
    if (!token || !botToken) return;
    await this.busy({ busy: "slackSaving", start: SettingsStore.cleared }, async () => {
      const label = this.state.slackLabel.trim() || defaultSlackLabel;
      const status = await slackConfigureBotToken(token, label, botToken);
      this.update({
        slack: status,
        ...(status.label ? { slackLabel: status.label } : {}),
        slackBotToken: "",
        success: status.team_name ? `Slack connected to ${status.team_name}.` : "Slack connected.",
      });
    });
  }

  // ------------------------------------------------------------- managed apps

  private replaceApp(app: ManagedMcpApp): void {
    this.update({ managedApps: this.state.managedApps.map((entry) => (entry.app_key === app.app_key ? app : entry)) });
  }

  private lockApp(appKey: string, locked: boolean): void {
    const keys = new Set(this.state.appKeysInFlight);
    if (locked) keys.add(appKey);
    else keys.delete(appKey);
    this.update({ appKeysInFlight: keys });
  }

  private async authorizeApp(token: string, app: ManagedMcpApp, connectionId: string): Promise<void> {
    this.update({ success: `Opening ${app.label} authentication…` });
    const connection = await mcpDesktopConnect(token, connectionId);
    this.replaceApp({ ...app, connection });
    this.update({ success: `${app.label} connected.` });
  }

  async connectApp(app: ManagedMcpApp): Promise<void> {
    if (app.app_key === "github") return this.openGithubDialog();
    const token = this.session.accessToken;
    if (!token) return;
    this.lockApp(app.app_key, true);
    this.texts("", "");
    try {
      const connected = await managedMcpAppConnect(token, app.app_key);
      this.replaceApp(connected);
      if (!connected.connection?.auth_required) {
        this.update({ success: `${connected.label} connected.` });
        return;
      }
      if (!isDesktopRuntime()) throw new Error(managedAppDesktopOnlyMessage);
      await this.authorizeApp(token, connected, connected.connection.id);
    } catch (error) {
      this.fail(error, { success: "" });
    } finally {
      this.lockApp(app.app_key, false);
    }
  }

  async reconnectApp(app: ManagedMcpApp): Promise<void> {
    if (app.app_key === "github") return this.openGithubDialog();
    const token = this.session.accessToken;
    if (!token || !app.connection) return;
    if (!isDesktopRuntime()) {
      this.update({ error: managedAppDesktopOnlyMessage });
      return;
    }
    this.lockApp(app.app_key, true);
    this.update({ error: "" });
    try {
      await this.authorizeApp(token, app, app.connection.id);
    } catch (error) {
      this.fail(error, { success: "" });
    } finally {
      this.lockApp(app.app_key, false);
    }
  }

  async disconnectApp(app: ManagedMcpApp): Promise<void> {
    const token = this.session.accessToken;
    if (!token) return;
    this.lockApp(app.app_key, true);
    this.texts("", "");
    try {
      await managedMcpAppDisconnect(token, app.app_key);
      this.replaceApp({ ...app, connection: null });
      this.update({ success: `${app.label} disconnected.` });
    } catch (error) {
      this.fail(error);
    } finally {
      this.lockApp(app.app_key, false);
    }
  }

  openGithubDialog(): void {
    this.update({ githubDialogOpen: true, githubToken: "", error: "", success: "" });
  }

  closeGithubDialog(): void {
    if (this.state.githubSaving) return;
    this.update({ githubDialogOpen: false, githubToken: "" });
  }

  async saveGithubToken(): Promise<void> {
    const token = this.session.accessToken;
    const githubToken = this.state.githubToken.trim();
    if (!token || !this.state.githubDialogOpen || !githubToken) return;
    this.lockApp("github", true);
    await this.busy({ busy: "githubSaving", start: SettingsStore.cleared }, async () => {
      this.replaceApp(await managedGithubMcpToken(token, githubToken));
      this.update({ githubDialogOpen: false, githubToken: "", success: "GitHub connected." });
    });
    this.lockApp("github", false);
  }

  // ------------------------------------------------------------- custom MCP servers

  openAddMcp(): void {
    this.update({ mcpForm: emptyMcpForm(), appsTab: "mcp", mcpMode: "form", error: "", success: "" });
  }

  editMcp(connection: McpConnection): void {
    this.update({
      appsTab: "mcp",
      mcpMode: "form",
      mcpForm: mcpFormFromConnection(connection),
      error: "",
      success: "",
    });
  }

  cancelMcpForm(): void {
    this.update({ mcpForm: emptyMcpForm(), mcpMode: "list", error: "", success: "" });
  }

  updateMcpForm(change: Partial<McpForm>): void {
    this.update({ mcpForm: { ...this.state.mcpForm, ...change } });
  }

  async saveMcp(): Promise<void> {
    const token = this.session.accessToken;
    if (!token) return;
    await this.busy({ busy: "mcpSaving", start: SettingsStore.cleared }, async () => {
      const form = this.state.mcpForm;
      const stored = form.editingId
        ? (this.state.mcpConnections.find((entry) => entry.id === form.editingId) ?? null)
        : null;
      // An edit of a connection that is no longer listed keeps the edit's own rules.
      const base = form.editingId && !stored ? mcpStoredFallback(form.editingId) : stored;
      const built = buildMcpPayload(form, base);
      if (!built.ok) {
        this.update({ error: built.error });
        return;
      }
      const saved = form.editingId
        ? await mcpConnectionUpdate(token, form.editingId, built.payload as McpConnectionUpdateRequest)
        : await mcpConnectionCreate(token, built.payload as McpConnectionRequest);
      const exists = this.state.mcpConnections.some((entry) => entry.id === saved.id);
      this.update({
        mcpConnections: exists
          ? this.state.mcpConnections.map((entry) => (entry.id === saved.id ? saved : entry))
          : [saved, ...this.state.mcpConnections],
        mcpForm: emptyMcpForm(),
        mcpMode: "list",
        success: mcpSavedMessage(form.editingId !== null, built.kept),
      });
      await this.loadMcpConnections();
    });
  }

  async toggleMcp(connection: McpConnection): Promise<void> {
    const token = this.session.accessToken;
    if (!token || this.state.mcpTogglesInFlight.has(connection.id)) return;
    const enabled = !connection.enabled;
    const setEnabled = (value: boolean) =>
      this.update({
        mcpConnections: this.state.mcpConnections.map((entry) =>
          entry.id === connection.id ? { ...entry, enabled: value } : entry,
        ),
      });
    this.update({
      error: "",
      success: "",
      mcpTogglesInFlight: new Set([...this.state.mcpTogglesInFlight, connection.id]),
    });
    setEnabled(enabled);
    try {
      const saved = await mcpConnectionUpdate(token, connection.id, { enabled });
      this.update({
        mcpConnections: this.state.mcpConnections.map((entry) => (entry.id === saved.id ? saved : entry)),
      });
      if (saved.enabled) this.update({ success: "MCP server enabled." });
    } catch (error) {
      setEnabled(connection.enabled);
      this.fail(error);
    } finally {
      const ids = new Set(this.state.mcpTogglesInFlight);
      ids.delete(connection.id);
      this.update({ mcpTogglesInFlight: ids });
    }
  }

  async removeMcp(connection: McpConnection): Promise<void> {
    const token = this.session.accessToken;
    if (!token) return;
    await this.busy({ busy: "mcpSaving", start: SettingsStore.cleared }, async () => {
      await mcpConnectionDelete(token, connection.id);
      const editing = this.state.mcpForm.editingId === connection.id;
      this.update({
        mcpConnections: this.state.mcpConnections.filter((entry) => entry.id !== connection.id),
        ...(editing ? { mcpForm: emptyMcpForm() } : {}),
        success: "MCP server removed.",
      });
    });
  }

  async authenticateMcp(connection: McpConnection): Promise<void> {
    const token = this.session.accessToken;
    if (!token || !isDesktopRuntime()) {
      this.update({ error: mcpDesktopOnlyMessage });
      return;
    }
    const start = { error: "", success: "Opening MCP authentication…" };
    await this.busy({ busy: "mcpSaving", start, failure: { success: "" } }, async () => {
      const saved = await mcpDesktopConnect(token, connection.id);
      this.update({
        mcpConnections: this.state.mcpConnections.map((entry) => (entry.id === saved.id ? saved : entry)),
        success: "MCP server authenticated.",
      });
    });
  }
}

// A connection that is being edited but has left the list: nothing is known to be stored.
function mcpStoredFallback(id: string): McpConnection {
  return {
    id,
    label: "",
    transport: "",
    enabled: true,
    has_headers: false,
    has_env: false,
    auth_required: false,
    created_at: "",
    updated_at: "",
  };
}
