// The Connections tab: Google and Outlook, and the load of every integration status (the Workspace
// tab's Slack status arrives with the same answer).
import { isDesktopRuntime } from "../client/runtime";
import { formatErrorMessage } from "../shared/errorMessage";
import {
  googleIntegrationDisconnect,
  googleIntegrationStatus,
  integrationSettingsStatus,
  microsoftIntegrationDisconnect,
} from "../client/wrappers/integrations";
import { createStore, type Store } from "../shared/store";
import { runBusyAction } from "./busyAction";
import { connectGoogle as openGoogleSignIn, connectOutlook as runOutlookSignIn } from "./integrationCommands";
import { clearedNotice, updaterOf, type SettingsFrame } from "./settingsFrame";
import type { ProviderIntegrationStatus } from "./settingsRecords";
import type { WorkspaceState } from "./workspaceStore";

export type PersonalTab = "google" | "outlook";

export const googlePollIntervalMs = 1500;
export const googlePollLimit = 40;

export type ConnectionState = {
  personalTab: PersonalTab;
  google: ProviderIntegrationStatus | null;
  microsoft: ProviderIntegrationStatus | null;
  statusesLoaded: boolean;
  statusesLoading: boolean;
  connectionBusy: boolean;
};

export const notLoadedStatuses = {
  google: null,
  microsoft: null,
  statusesLoaded: false,
  statusesLoading: false,
} satisfies Partial<ConnectionState>;

export const createConnectionStore = (): Store<ConnectionState> =>
  createStore<ConnectionState>(
    { personalTab: "google", ...notLoadedStatuses, connectionBusy: false },
    { ownedByComponent: true },
  );

export const disconnectedStatus = (provider: "google" | "microsoft"): ProviderIntegrationStatus => ({
  connected: false,
  provider,
  email: null,
  scopes: [],
  has_refresh_token: false,
  connected_at: null,
  updated_at: null,
});

type Waiter = (ms: number) => Promise<void>;
const wait: Waiter = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function selectPersonalTab(
  frame: SettingsFrame,
  connection: Store<ConnectionState>,
  personalTab: PersonalTab,
): void {
  updaterOf(frame, connection)({ personalTab, ...clearedNotice });
}

export function loadStatuses(
  frame: SettingsFrame,
  connection: Store<ConnectionState>,
  workspace: Store<WorkspaceState>,
): Promise<void> {
  if (connection.getSnapshot().statusesLoaded) return Promise.resolve();
  if (frame.statusRequest) return frame.statusRequest;
  const token = frame.session.accessToken;
  if (!token) return Promise.resolve();
  const generation = frame.generation;
  const update = updaterOf(frame, connection);
  // The error text stays: the outcome of a browser Google sign-in arrives with this very load.
  update({ statusesLoading: true });
  const request = (async () => {
    try {
      const status = await integrationSettingsStatus(token);
      if (generation !== frame.generation) return;
      updaterOf(
        frame,
        workspace,
      )({
        slack: status.slack,
        ...(status.slack?.label ? { slackLabel: status.slack.label } : {}),
      });
      update({ google: status.google, microsoft: status.microsoft, statusesLoaded: true });
    } catch (error) {
      if (generation === frame.generation) update({ error: formatErrorMessage(error) });
    } finally {
      // One request runs per generation, so an unchanged generation means this one is in flight.
      if (generation === frame.generation) {
        frame.statusRequest = null;
        update({ statusesLoading: false });
      }
    }
  })();
  frame.statusRequest = request;
  return request;
}

function restartStatusLoad(frame: SettingsFrame, connection: Store<ConnectionState>): void {
  frame.generation += 1;
  frame.statusRequest = null;
  updaterOf(frame, connection)({ statusesLoaded: false, statusesLoading: false });
}

export async function connectGoogle(
  frame: SettingsFrame,
  connection: Store<ConnectionState>,
  waitFor: Waiter = wait,
): Promise<void> {
  const token = frame.session.accessToken;
  const update = updaterOf(frame, connection);
  if (!token) {
    update({ error: "Log in before connecting Google." });
    return;
  }
  restartStatusLoad(frame, connection);
  await runBusyAction(
    update,
    { busy: "connectionBusy", start: { error: "", success: "Opening Google sign-in…" } },
    async () => {
      await openGoogleSignIn(token);
      if (!isDesktopRuntime()) return;
      update({ success: "Finish Google connection in your browser, then return here." });
      for (let check = 0; check < googlePollLimit && !frame.closed; check += 1) {
        await waitFor(googlePollIntervalMs);
        const status = await googleIntegrationStatus(token);
        update({ google: status });
        if (status.connected) {
          update({ success: "Google connected successfully." });
          return;
        }
      }
    },
  );
}

export async function disconnectProvider(
  frame: SettingsFrame,
  connection: Store<ConnectionState>,
  provider: "google" | "microsoft",
): Promise<void> {
  const token = frame.session.accessToken;
  if (!token) return;
  const update = updaterOf(frame, connection);
  await runBusyAction(update, { busy: "connectionBusy", start: clearedNotice }, async () => {
    if (provider === "google") {
      await googleIntegrationDisconnect(token);
      update({ google: disconnectedStatus("google"), success: "Google disconnected." });
    } else {
      await microsoftIntegrationDisconnect(token);
      update({ microsoft: disconnectedStatus("microsoft"), success: "Outlook disconnected." });
    }
  });
}

export async function connectOutlook(frame: SettingsFrame, connection: Store<ConnectionState>): Promise<void> {
  const token = frame.session.accessToken;
  if (!token || !isDesktopRuntime()) return;
  const update = updaterOf(frame, connection);
  await runBusyAction(update, { busy: "connectionBusy", start: clearedNotice }, async () => {
    const status = await runOutlookSignIn(token);
    update({ microsoft: status, success: "Outlook connected successfully." });
  });
}

// The outcome of the browser's Google sign-in, read from the settings route's query.
export function showGoogleResult(
  frame: SettingsFrame,
  connection: Store<ConnectionState>,
  google: string | null,
  message: string | null,
): void {
  if (google !== "success" && google !== "error") return;
  updaterOf(frame, frame.store)({ tab: "connection" });
  updaterOf(
    frame,
    connection,
  )(
    google === "success"
      ? { personalTab: "google", error: "", success: "Google connected successfully." }
      : { personalTab: "google", success: "", error: message || "Google connection failed." },
  );
}
