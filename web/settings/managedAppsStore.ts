// The Apps tab's managed apps: connect, authorize and disconnect each, and the GitHub token dialog.
import { isDesktopRuntime } from "../client/runtime";
import {
  managedGithubMcpToken,
  managedMcpAppConnect,
  managedMcpAppDisconnect,
  managedMcpAppList,
  mcpDesktopConnect,
} from "../client/wrappers/integrations";
import { formatErrorMessage } from "../shared/errorMessage";
import { createStore, type Store } from "../shared/store";
import { runBusyAction } from "./busyAction";
import { clearedNotice, sessionUpdaterOf, updaterOf, type SettingsFrame } from "./settingsFrame";
import { mcpSecretsOf, redactingErrors } from "./mcpRedaction";
import type { ManagedMcpApp } from "./settingsRecords";

export const managedAppDesktopOnlyMessage = "Managed app OAuth is only available in the desktop app.";

export type ManagedAppsState = {
  managedApps: ManagedMcpApp[];
  managedAppsLoaded: boolean;
  managedAppsLoading: boolean;
  appKeysInFlight: ReadonlySet<string>;
  githubDialogOpen: boolean;
  githubToken: string;
  githubSaving: boolean;
};

export const notLoadedApps = {
  managedApps: [],
  managedAppsLoaded: false,
  managedAppsLoading: false,
} satisfies Partial<ManagedAppsState>;

export const createManagedAppsStore = (): Store<ManagedAppsState> =>
  createStore<ManagedAppsState>(
    { ...notLoadedApps, appKeysInFlight: new Set(), githubDialogOpen: false, githubToken: "", githubSaving: false },
    { ownedByComponent: true },
  );

type Apps = { frame: SettingsFrame; store: Store<ManagedAppsState> };

const appSecrets = (store: Store<ManagedAppsState>) => () =>
  store.getSnapshot().managedApps.flatMap((app) => mcpSecretsOf(app.connection));

const updateOf = ({ frame, store }: Apps) => redactingErrors(updaterOf(frame, store), appSecrets(store));

function replaceApp(apps: Apps, app: ManagedMcpApp): void {
  const managedApps = apps.store
    .getSnapshot()
    .managedApps.map((entry) => (entry.app_key === app.app_key ? app : entry));
  updateOf(apps)({ managedApps });
}

function lockApp(apps: Apps, appKey: string, locked: boolean): void {
  const keys = new Set(apps.store.getSnapshot().appKeysInFlight);
  if (locked) keys.add(appKey);
  else keys.delete(appKey);
  updateOf(apps)({ appKeysInFlight: keys });
}

async function authorizeApp(apps: Apps, token: string, app: ManagedMcpApp, connectionId: string): Promise<void> {
  updateOf(apps)({ success: `Opening ${app.label} authentication…` });
  const connection = await mcpDesktopConnect(token, connectionId);
  replaceApp(apps, { ...app, connection });
  updateOf(apps)({ success: `${app.label} connected.` });
}

export async function loadManagedApps(frame: SettingsFrame, store: Store<ManagedAppsState>): Promise<void> {
  const token = frame.session.accessToken;
  if (!token) return;
  const update = redactingErrors(sessionUpdaterOf(frame, store), appSecrets(store));
  await runBusyAction(update, { busy: "managedAppsLoading", start: { error: "" } }, async () => {
    const list = await managedMcpAppList(token);
    update({ managedApps: Array.isArray(list) ? list : [], managedAppsLoaded: true });
  });
}

export async function connectApp(
  frame: SettingsFrame,
  store: Store<ManagedAppsState>,
  app: ManagedMcpApp,
): Promise<void> {
  if (app.app_key === "github") return openGithubDialog(frame, store);
  const token = frame.session.accessToken;
  if (!token) return;
  const apps = { frame, store };
  const update = updateOf(apps);
  lockApp(apps, app.app_key, true);
  update(clearedNotice);
  try {
    const connected = await managedMcpAppConnect(token, app.app_key);
    replaceApp(apps, connected);
    if (!connected.connection?.auth_required) {
      update({ success: `${connected.label} connected.` });
      return;
    }
    if (!isDesktopRuntime()) throw new Error(managedAppDesktopOnlyMessage);
    await authorizeApp(apps, token, connected, connected.connection.id);
  } catch (error) {
    update({ success: "", error: formatErrorMessage(error) });
  } finally {
    lockApp(apps, app.app_key, false);
  }
}

export async function reconnectApp(
  frame: SettingsFrame,
  store: Store<ManagedAppsState>,
  app: ManagedMcpApp,
): Promise<void> {
  if (app.app_key === "github") return openGithubDialog(frame, store);
  const token = frame.session.accessToken;
  if (!token || !app.connection) return;
  const apps = { frame, store };
  const update = updateOf(apps);
  if (!isDesktopRuntime()) {
    update({ error: managedAppDesktopOnlyMessage });
    return;
  }
  lockApp(apps, app.app_key, true);
  update({ error: "" });
  try {
    await authorizeApp(apps, token, app, app.connection.id);
  } catch (error) {
    update({ success: "", error: formatErrorMessage(error) });
  } finally {
    lockApp(apps, app.app_key, false);
  }
}

export async function disconnectApp(
  frame: SettingsFrame,
  store: Store<ManagedAppsState>,
  app: ManagedMcpApp,
): Promise<void> {
  const token = frame.session.accessToken;
  if (!token) return;
  const apps = { frame, store };
  const update = updateOf(apps);
  lockApp(apps, app.app_key, true);
  update(clearedNotice);
  try {
    await managedMcpAppDisconnect(token, app.app_key);
    replaceApp(apps, { ...app, connection: null });
    update({ success: `${app.label} disconnected.` });
  } catch (error) {
    update({ error: formatErrorMessage(error) });
  } finally {
    lockApp(apps, app.app_key, false);
  }
}

export function openGithubDialog(frame: SettingsFrame, store: Store<ManagedAppsState>): void {
  updaterOf(frame, store)({ githubDialogOpen: true, githubToken: "", ...clearedNotice });
}

export function editGithubToken(frame: SettingsFrame, store: Store<ManagedAppsState>, githubToken: string): void {
  updaterOf(frame, store)({ githubToken });
}

export function closeGithubDialog(frame: SettingsFrame, store: Store<ManagedAppsState>): void {
  if (store.getSnapshot().githubSaving) return;
  updaterOf(frame, store)({ githubDialogOpen: false, githubToken: "" });
}

export async function saveGithubToken(frame: SettingsFrame, store: Store<ManagedAppsState>): Promise<void> {
  const token = frame.session.accessToken;
  const { githubDialogOpen, githubToken: typed } = store.getSnapshot();
  const githubToken = typed.trim();
  if (!token || !githubDialogOpen || !githubToken) return;
  const apps = { frame, store };
  const update = updateOf(apps);
  lockApp(apps, "github", true);
  await runBusyAction(update, { busy: "githubSaving", start: clearedNotice }, async () => {
    replaceApp(apps, await managedGithubMcpToken(token, githubToken));
    update({ githubDialogOpen: false, githubToken: "", success: "GitHub connected." });
  });
  lockApp(apps, "github", false);
}
