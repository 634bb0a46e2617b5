import { afterEach, describe, expect, it, vi } from "vitest";
import { pageEvents } from "../client/events";
import { deferred, installEventBridge, type EventBridge } from "../dictation/testSupport/eventBridge";
import { connectGoogle, googlePollLimit, showGoogleResult } from "./connectionStore";
import { connectApp, loadManagedApps, managedAppDesktopOnlyMessage } from "./managedAppsStore";
import { authenticateMcp, editMcp, loadMcpConnections, saveMcp, toggleMcp, updateMcpForm } from "./mcpStore";
import { createSettingsDialog, loadForActiveTab, setSettingsSession, type SettingsDialog } from "./settingsDialog";
import { selectTab } from "./settingsFrame";
import type { ManagedMcpApp, McpConnection } from "./settingsRecords";

let bridge: EventBridge | undefined;
afterEach(() => {
  bridge?.remove();
  bridge = undefined;
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const settle = async () => {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
};

const statuses = (label: string) => ({
  google: {
    connected: false,
    provider: "google",
    email: null,
    scopes: [],
    has_refresh_token: false,
    connected_at: null,
    updated_at: null,
  },
  microsoft: {
    connected: false,
    provider: "microsoft",
    email: null,
    scopes: [],
    has_refresh_token: false,
    connected_at: null,
    updated_at: null,
  },
  notion: {},
  slack: { configured: true, label },
});

function storeWith(token = "t1") {
  const store = createSettingsDialog("connection");
  setSettingsSession(store, { accessToken: token, updateCurrentUser: () => {} });
  return store;
}

// What the dialog shows, every tab's store and the shared frame together.
const shown = ({ frame, account, connection, workspace, managedApps, mcp }: SettingsDialog) => ({
  ...frame.store.getSnapshot(),
  ...account.getSnapshot(),
  ...connection.getSnapshot(),
  ...workspace.getSnapshot(),
  ...managedApps.getSnapshot(),
  ...mcp.getSnapshot(),
});

describe("integration statuses", () => {
  it("two quick tab switches share one request, and a loaded status is not asked again", async () => {
    const answer = deferred<unknown>();
    bridge = installEventBridge(() => answer.promise);
    const store = storeWith();
    loadForActiveTab(store);
    selectTab(store.frame, "workspace");
    loadForActiveTab(store);
    selectTab(store.frame, "connection");
    loadForActiveTab(store);
    answer.resolve(statuses("Team Slack"));
    await settle();
    selectTab(store.frame, "workspace");
    loadForActiveTab(store);
    expect(bridge.commands()).toEqual(["korvane_integration_settings_status"]);
    expect(shown(store)).toMatchObject({
      statusesLoaded: true,
      statusesLoading: false,
      slackLabel: "Team Slack",
    });
  });
});

const mcpNamed = (label: string) => [{ id: `mcp-${label}`, label, transport: "stdio", enabled: true }];
const appNamed = (label: string) => [
  { app_key: label, label, transport: "streamable_http", url: "", connection: null },
];

// Every tab that loads per access token, with the command it loads by, an answer naming its token and what the
// tab then shows of it.
const tokenScopedLoads: [
  string,
  "connection" | "apps",
  string,
  (label: string) => unknown,
  (s: SettingsDialog) => unknown,
][] = [
  [
    "the integration statuses",
    "connection",
    "korvane_integration_settings_status",
    statuses,
    (s) => shown(s).slack?.label ?? null,
  ],
  ["the managed apps", "apps", "korvane_managed_mcp_app_list", appNamed, (s) => shown(s).managedApps[0]?.label ?? null],
  [
    "the MCP servers",
    "apps",
    "korvane_mcp_connection_list",
    mcpNamed,
    (s) => shown(s).mcpConnections[0]?.label ?? null,
  ],
];

describe("a token change with the dialog open", () => {
  it.each(tokenScopedLoads)(
    "drops %s of the old token and loads them again",
    async (_name, tab, command, answer, read) => {
      const pending = new Map<string, ReturnType<typeof deferred<unknown>>>();
      bridge = installEventBridge((name, args) => {
        const reply = deferred<unknown>();
        pending.set(`${name} ${String(args?.accessToken)}`, reply);
        return reply.promise;
      });
      const store = storeWith("old");
      selectTab(store.frame, tab);
      loadForActiveTab(store);
      setSettingsSession(store, { accessToken: "new", updateCurrentUser: () => {} });
      loadForActiveTab(store);
      pending.get(`${command} new`)!.resolve(answer("Fresh"));
      await settle();
      pending.get(`${command} old`)!.resolve(answer("Stale"));
      await settle();
      expect(read(store)).toBe("Fresh");
      expect(bridge.calls.filter(([name]) => name === command).map(([, args]) => args?.accessToken)).toEqual([
        "old",
        "new",
      ]);
    },
  );
});

describe("Google connect in the desktop", () => {
  it("checks every 1.5 s and stops at the first connected status", async () => {
    vi.useFakeTimers();
    let checks = 0;
    bridge = installEventBridge((command) => {
      if (command !== "korvane_google_integration_status") return null;
      checks += 1;
      return { ...statuses("").google, connected: checks === 3 };
    });
    const store = storeWith();
    const done = connectGoogle(store.frame, store.connection);
    await vi.advanceTimersByTimeAsync(1499);
    expect(checks).toBe(0);
    await vi.advanceTimersByTimeAsync(1 + 1500 * 2);
    await done;
    expect(checks).toBe(3);
    expect(shown(store)).toMatchObject({ success: "Google connected successfully.", connectionBusy: false });
  });

  it("gives up after 40 checks with the texts unchanged and the button free again", async () => {
    vi.useFakeTimers();
    bridge = installEventBridge((command) =>
      command === "korvane_google_integration_status" ? statuses("").google : null,
    );
    const store = storeWith();
    const done = connectGoogle(store.frame, store.connection);
    await vi.advanceTimersByTimeAsync(1500 * (googlePollLimit + 5));
    await done;
    expect(bridge.commands().filter((command) => command === "korvane_google_integration_status")).toHaveLength(
      googlePollLimit,
    );
    expect(shown(store)).toMatchObject({
      success: "Finish Google connection in your browser, then return here.",
      error: "",
      connectionBusy: false,
    });
  });

  it("ends the checks at the first failure", async () => {
    vi.useFakeTimers();
    bridge = installEventBridge((command) => {
      if (command === "korvane_google_integration_status")
        throw { code: "unauthorized", message: "expired", status: 401 };
      return null;
    });
    const store = storeWith();
    const done = connectGoogle(store.frame, store.connection);
    await vi.advanceTimersByTimeAsync(1500 * 3);
    await done;
    expect(bridge.commands().filter((command) => command === "korvane_google_integration_status")).toHaveLength(1);
    expect(shown(store).error).toBe("unauthorized: expired");
  });
});

const notion = (connection: Partial<McpConnection> | null): ManagedMcpApp => ({
  app_key: "notion",
  label: "Notion",
  transport: "streamable_http",
  url: "https://mcp.notion.com/mcp",
  connection: connection
    ? ({
        id: "mcp-n",
        label: "Notion",
        transport: "streamable_http",
        enabled: true,
        has_headers: false,
        has_env: false,
        auth_required: false,
        ...connection,
      } as McpConnection)
    : null,
});

describe("managed app connect", () => {
  it("authorizes in the desktop when the new connection needs OAuth", async () => {
    bridge = installEventBridge((command) => {
      if (command === "korvane_managed_mcp_app_connect") return notion({ auth_required: true });
      if (command === "korvane_mcp_desktop_connect") return { ...notion({}).connection, auth_required: false };
      return [notion(null)];
    });
    const store = storeWith();
    selectTab(store.frame, "apps");
    await loadManagedApps(store.frame, store.managedApps);
    await connectApp(store.frame, store.managedApps, notion(null));
    expect(bridge.calls.slice(1)).toEqual([
      ["korvane_managed_mcp_app_connect", { accessToken: "t1", appKey: "notion" }],
      ["korvane_mcp_desktop_connect", { accessToken: "t1", connectionId: "mcp-n" }],
    ]);
    expect(shown(store)).toMatchObject({ success: "Notion connected.", error: "" });
    expect(shown(store).managedApps[0]?.connection?.auth_required).toBe(false);
    expect(shown(store).appKeysInFlight.size).toBe(0);
  });

  it("in the browser keeps the new connection for a later setup and says OAuth needs the desktop", async () => {
    const fetchMock = vi.fn(async (url: string) => {
      const body = url.endsWith("/integrations/mcp/apps") ? [notion(null)] : notion({ auth_required: true });
      return new Response(JSON.stringify(body), { status: 200, headers: { "content-type": "application/json" } });
    });
    vi.stubGlobal("fetch", fetchMock);
    const store = storeWith();
    await loadManagedApps(store.frame, store.managedApps);
    await connectApp(store.frame, store.managedApps, notion(null));
    expect(shown(store)).toMatchObject({ error: managedAppDesktopOnlyMessage, success: "" });
    expect(shown(store).managedApps[0]?.connection?.auth_required).toBe(true);
    expect(fetchMock.mock.calls.map(([url]) => String(url)).some((url) => url.includes("auth-url"))).toBe(false);
  });

  it("opens the token dialog for GitHub and sends nothing", async () => {
    bridge = installEventBridge();
    const store = storeWith();
    await connectApp(store.frame, store.managedApps, { ...notion(null), app_key: "github", label: "GitHub" });
    expect(shown(store).githubDialogOpen).toBe(true);
    expect(bridge.calls).toEqual([]);
  });
});

describe("MCP switch", () => {
  const connection: McpConnection = {
    id: "mcp-1",
    label: "Files",
    transport: "stdio",
    command: "run",
    enabled: true,
    has_headers: false,
    has_env: false,
    auth_required: false,
    created_at: "2026-01-01T00:00:00Z",
    updated_at: "2026-01-01T00:00:00Z",
  };

  it("shows the new value at once and puts the old one back when the update fails", async () => {
    const answer = deferred<unknown>();
    bridge = installEventBridge((command) =>
      command === "korvane_mcp_connection_list" ? [connection] : answer.promise,
    );
    const store = storeWith();
    await loadMcpConnections(store.frame, store.mcp);
    const toggled = toggleMcp(store.frame, store.mcp, connection);
    expect(shown(store).mcpConnections[0]?.enabled).toBe(false);
    expect(shown(store).mcpTogglesInFlight.has("mcp-1")).toBe(true);
    answer.reject({ code: "backend_error", message: "down", status: 500 });
    await toggled;
    expect(shown(store).mcpConnections[0]?.enabled).toBe(true);
    expect(shown(store)).toMatchObject({ error: "Server Error: down" });
    expect(shown(store).mcpTogglesInFlight.size).toBe(0);
    expect(bridge.calls[1]).toEqual([
      "korvane_mcp_connection_update",
      { accessToken: "t1", connectionId: "mcp-1", payload: { enabled: false } },
    ]);
  });

  it("switching off shows no success text", async () => {
    bridge = installEventBridge((command) =>
      command === "korvane_mcp_connection_list" ? [connection] : { ...connection, enabled: false },
    );
    const store = storeWith();
    await loadMcpConnections(store.frame, store.mcp);
    await toggleMcp(store.frame, store.mcp, connection);
    expect(shown(store)).toMatchObject({ success: "", error: "" });
    expect(shown(store).mcpConnections[0]?.enabled).toBe(false);
  });
});

describe("MCP authenticate without a browser", () => {
  const pending: McpConnection = {
    id: "mcp-3",
    label: "Docs",
    transport: "streamable_http",
    url: "https://d.example/mcp",
    enabled: true,
    has_headers: false,
    has_env: false,
    auth_required: true,
    created_at: "2026-01-01T00:00:00Z",
    updated_at: "2026-01-01T00:00:00Z",
  };
  const byHand = {
    code: "backend_error",
    message:
      "Failed to open browser for MCP sign-in. Open this URL manually: http://127.0.0.1:8000/oauth/authorize?state=s. Launch attempts: xdg-open exited with status 4",
    status: null,
  };
  const ended = pageEvents.mcpConnectEnded.name;

  async function failedForTheUser() {
    bridge = installEventBridge((command) => {
      if (command === "korvane_mcp_connection_list") return [pending];
      throw byHand;
    });
    const store = storeWith();
    await loadMcpConnections(store.frame, store.mcp);
    const authenticating = authenticateMcp(store.frame, store.mcp, pending);
    await settle();
    expect(shown(store)).toMatchObject({ error: byHand.message, success: "", mcpSaving: false });
    return { store, authenticating };
  }

  it("shows the sign-in finished by hand in place of the failure", async () => {
    const { store, authenticating } = await failedForTheUser();
    bridge!.emit(ended, { connectionId: "mcp-other", connection: { ...pending, id: "mcp-other" }, error: null });
    await settle();
    expect(shown(store).error).toBe(byHand.message);
    bridge!.emit(ended, { connectionId: "mcp-3", connection: { ...pending, auth_required: false }, error: null });
    await authenticating;
    expect(shown(store)).toMatchObject({ error: "", success: "MCP server authenticated." });
    expect(shown(store).mcpConnections[0]?.auth_required).toBe(false);
    expect(bridge!.listenerCount(ended)).toBe(0);
  });

  it("shows how a sign-in left to the user failed", async () => {
    const { store, authenticating } = await failedForTheUser();
    const denied = { code: "backend_error", message: "MCP authorization failed: access_denied", status: null };
    bridge!.emit(ended, { connectionId: "mcp-3", connection: null, error: denied });
    await authenticating;
    expect(shown(store)).toMatchObject({ error: "Server Error: MCP authorization failed: access_denied", success: "" });
    expect(shown(store).mcpConnections[0]?.auth_required).toBe(true);
    expect(bridge!.listenerCount(ended)).toBe(0);
  });

  it("waits for no end once the call itself answered", async () => {
    bridge = installEventBridge((command) => {
      if (command === "korvane_mcp_connection_list") return [pending];
      throw { code: "backend_error", message: "MCP authorization failed: access_denied", status: null };
    });
    const store = storeWith();
    await loadMcpConnections(store.frame, store.mcp);
    await authenticateMcp(store.frame, store.mcp, pending);
    expect(bridge.listenerCount(ended)).toBe(0);
  });
});

describe("MCP save", () => {
  it("names the stored secret it could not remove, and a failed reload still wins the notice", async () => {
    const stored: McpConnection = {
      id: "mcp-2",
      label: "Search",
      transport: "streamable_http",
      url: "https://s.example/mcp",
      enabled: true,
      has_headers: true,
      has_env: false,
      header_keys: ["Authorization"],
      auth_required: false,
      created_at: "2026-01-01T00:00:00Z",
      updated_at: "2026-01-01T00:00:00Z",
    };
    let lists = 0;
    bridge = installEventBridge((command) => {
      if (command === "korvane_mcp_connection_list") {
        lists += 1;
        if (lists > 1) throw { code: "backend_error", message: "reload failed", status: 500 };
        return [stored];
      }
      return stored;
    });
    const store = storeWith();
    await loadMcpConnections(store.frame, store.mcp);
    editMcp(store.frame, store.mcp, stored);
    updateMcpForm(store.frame, store.mcp, { headers: [{ id: "x", key: "", value: "" }] });
    await saveMcp(store.frame, store.mcp);
    const update = bridge.calls.find(([command]) => command === "korvane_mcp_connection_update");
    expect(update?.[1]?.payload).not.toHaveProperty("headers");
    expect(shown(store)).toMatchObject({
      mcpMode: "list",
      error: "Server Error: reload failed",
      success:
        "Saved the other changes. Kept the stored header Authorization: a stored secret can be replaced here but not removed.",
    });
  });
});

describe("Google result from the settings query", () => {
  it.each([
    ["success", "success", null, { success: "Google connected successfully.", error: "" }],
    ["an error with its message", "error", "access_denied", { error: "access_denied" }],
    ["an error without a message", "error", "", { error: "Google connection failed." }],
  ])("%s", (_name, google, message, expected) => {
    const store = createSettingsDialog("chat");
    showGoogleResult(store.frame, store.connection, google, message);
    expect(shown(store)).toMatchObject({ tab: "connection", personalTab: "google", ...expected });
  });
});
