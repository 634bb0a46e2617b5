// The Apps tab's custom MCP servers: the list, the add and edit form, the switch and the OAuth step.
import { isDesktopRuntime } from "../client/runtime";
import {
  mcpConnectionCreate,
  mcpConnectionDelete,
  mcpConnectionList,
  mcpConnectionUpdate,
  mcpDesktopConnect,
} from "../client/wrappers/integrations";
import { formatErrorMessage } from "../shared/errorMessage";
import { createStore, type Store } from "../shared/store";
import { runBusyAction } from "./busyAction";
import {
  buildMcpPayload,
  emptyMcpForm,
  mcpFormFromConnection,
  mcpSavedMessage,
  unchangedSecretSentinel,
  type McpForm,
} from "./mcpForm";
import { listenMcpConnectEnd, leftToFinishByHand } from "./mcpConnectEnd";
import { clearedNotice, sessionUpdaterOf, updaterOf, type SettingsFrame } from "./settingsFrame";
import { mcpSecretsOf, redactingErrors } from "./mcpRedaction";
import type { McpConnection } from "./settingsRecords";

export const mcpDesktopOnlyMessage = "MCP OAuth is only available in the desktop app.";

export type McpState = {
  mcpConnections: McpConnection[];
  mcpLoaded: boolean;
  mcpLoading: boolean;
  mcpSaving: boolean;
  mcpTogglesInFlight: ReadonlySet<string>;
  mcpMode: "list" | "form";
  mcpForm: McpForm;
};

export const notLoadedMcp = (): Partial<McpState> => ({
  mcpConnections: [],
  mcpLoaded: false,
  mcpLoading: false,
  mcpForm: emptyMcpForm(),
  mcpMode: "list",
});

export const createMcpStore = (): Store<McpState> =>
  createStore<McpState>(
    {
      mcpConnections: [],
      mcpLoaded: false,
      mcpLoading: false,
      mcpSaving: false,
      mcpTogglesInFlight: new Set(),
      mcpMode: "list",
      mcpForm: emptyMcpForm(),
    },
    { ownedByComponent: true },
  );

const replaced = (connections: McpConnection[], saved: McpConnection) =>
  connections.map((entry) => (entry.id === saved.id ? saved : entry));

// The secrets the page knows of the listed servers, and of the values typed into the form.
const knownSecrets = (store: Store<McpState>) => () => {
  const { mcpConnections, mcpForm } = store.getSnapshot();
  const typed = [...mcpForm.headers, ...mcpForm.env]
    .map((row) => row.value)
    .filter((value) => value !== unchangedSecretSentinel);
  return [...mcpConnections.flatMap(mcpSecretsOf), ...typed];
};

export async function loadMcpConnections(frame: SettingsFrame, store: Store<McpState>): Promise<void> {
  const token = frame.session.accessToken;
  if (!token) return;
  const update = redactingErrors(sessionUpdaterOf(frame, store), knownSecrets(store));
  await runBusyAction(update, { busy: "mcpLoading", start: { error: "" } }, async () => {
    const connections = await mcpConnectionList(token);
    update({ mcpConnections: Array.isArray(connections) ? connections : [], mcpLoaded: true });
  });
}

export function openAddMcp(frame: SettingsFrame, store: Store<McpState>): void {
  updaterOf(frame, frame.store)({ appsTab: "mcp" });
  updaterOf(frame, store)({ mcpForm: emptyMcpForm(), mcpMode: "form", ...clearedNotice });
}

export function editMcp(frame: SettingsFrame, store: Store<McpState>, connection: McpConnection): void {
  updaterOf(frame, frame.store)({ appsTab: "mcp" });
  updaterOf(frame, store)({ mcpMode: "form", mcpForm: mcpFormFromConnection(connection), ...clearedNotice });
}

export function cancelMcpForm(frame: SettingsFrame, store: Store<McpState>): void {
  updaterOf(frame, store)({ mcpForm: emptyMcpForm(), mcpMode: "list", ...clearedNotice });
}

export function updateMcpForm(frame: SettingsFrame, store: Store<McpState>, change: Partial<McpForm>): void {
  updaterOf(frame, store)({ mcpForm: { ...store.getSnapshot().mcpForm, ...change } });
}

export async function saveMcp(frame: SettingsFrame, store: Store<McpState>): Promise<void> {
  const token = frame.session.accessToken;
  if (!token) return;
  const update = redactingErrors(updaterOf(frame, store), knownSecrets(store));
  await runBusyAction(update, { busy: "mcpSaving", start: clearedNotice }, async () => {
    const { mcpForm: form, mcpConnections } = store.getSnapshot();
    const stored = form.editingId ? (mcpConnections.find((entry) => entry.id === form.editingId) ?? null) : null;
    // An edit of a connection that is no longer listed keeps the edit's own rules.
    const base = form.editingId && !stored ? mcpStoredFallback(form.editingId) : stored;
    const built = buildMcpPayload(form, base);
    if (!built.ok) {
      update({ error: built.error });
      return;
    }
    const saved =
      built.connectionId === null
        ? await mcpConnectionCreate(token, built.payload)
        : await mcpConnectionUpdate(token, built.connectionId, built.payload);
    const current = store.getSnapshot().mcpConnections;
    const exists = current.some((entry) => entry.id === saved.id);
    update({
      mcpConnections: exists ? replaced(current, saved) : [saved, ...current],
      mcpForm: emptyMcpForm(),
      mcpMode: "list",
      success: mcpSavedMessage(form.editingId !== null, built.kept),
    });
    await loadMcpConnections(frame, store);
  });
}

export async function toggleMcp(
  frame: SettingsFrame,
  store: Store<McpState>,
  connection: McpConnection,
): Promise<void> {
  const token = frame.session.accessToken;
  if (!token || store.getSnapshot().mcpTogglesInFlight.has(connection.id)) return;
  const update = redactingErrors(updaterOf(frame, store), knownSecrets(store));
  const enabled = !connection.enabled;
  const setEnabled = (value: boolean) =>
    update({
      mcpConnections: store
        .getSnapshot()
        .mcpConnections.map((entry) => (entry.id === connection.id ? { ...entry, enabled: value } : entry)),
    });
  update({ ...clearedNotice, mcpTogglesInFlight: new Set([...store.getSnapshot().mcpTogglesInFlight, connection.id]) });
  setEnabled(enabled);
  try {
    const saved = await mcpConnectionUpdate(token, connection.id, { enabled });
    update({ mcpConnections: replaced(store.getSnapshot().mcpConnections, saved) });
    if (saved.enabled) update({ success: "MCP server enabled." });
  } catch (error) {
    setEnabled(connection.enabled);
    update({ error: formatErrorMessage(error) });
  } finally {
    const ids = new Set(store.getSnapshot().mcpTogglesInFlight);
    ids.delete(connection.id);
    update({ mcpTogglesInFlight: ids });
  }
}

export async function removeMcp(
  frame: SettingsFrame,
  store: Store<McpState>,
  connection: McpConnection,
): Promise<void> {
  const token = frame.session.accessToken;
  if (!token) return;
  const update = redactingErrors(updaterOf(frame, store), knownSecrets(store));
  await runBusyAction(update, { busy: "mcpSaving", start: clearedNotice }, async () => {
    await mcpConnectionDelete(token, connection.id);
    const { mcpForm, mcpConnections } = store.getSnapshot();
    update({
      mcpConnections: mcpConnections.filter((entry) => entry.id !== connection.id),
      ...(mcpForm.editingId === connection.id ? { mcpForm: emptyMcpForm() } : {}),
      success: "MCP server removed.",
    });
  });
}

export async function authenticateMcp(
  frame: SettingsFrame,
  store: Store<McpState>,
  connection: McpConnection,
): Promise<void> {
  const token = frame.session.accessToken;
  const update = redactingErrors(updaterOf(frame, store), knownSecrets(store));
  if (!token || !isDesktopRuntime()) {
    update({ error: mcpDesktopOnlyMessage });
    return;
  }
  const start = { error: "", success: "Opening MCP authentication…" };
  const authenticated = (saved: McpConnection) =>
    update({
      mcpConnections: replaced(store.getSnapshot().mcpConnections, saved),
      error: "",
      success: "MCP server authenticated.",
    });
  const end = listenMcpConnectEnd(connection.id);
  let byHand = false;
  const onFailure = (error: unknown) => {
    byHand = leftToFinishByHand(error);
  };
  await runBusyAction(update, { busy: "mcpSaving", start, failure: { success: "" }, onFailure }, async () => {
    authenticated(await mcpDesktopConnect(token, connection.id));
  });
  if (!byHand) return end.stop();
  const { connection: saved, error } = await end.ended;
  if (saved) authenticated(saved);
  else update({ error: formatErrorMessage(error) });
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
