import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { RouterProvider } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatController, ChatControllerOptions } from "../chat/useChatController";
import type { ConnectionStatus } from "../shared/connectionStatus";
import { onSessionEnd } from "../shared/session";
import { checkForUpdate } from "./autoUpdate";
import { restartFailedMessage } from "./AppRoot";
import { createAppRouter, type AppRouter } from "./routes";
import { installFakeBridge, type BridgeCall, type FakeBridge } from "./testSupport/fakeBridge";
import { FakeSocket } from "../chat/stream/testSupport/fakeSocket";

// The chat controller is the one that reports the connection while a turn streams; the test sets it.
const chat = vi.hoisted(() => ({
  status: null as ConnectionStatus,
  sessionEnds: 0,
}));
vi.mock("../chat/useChatController", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../chat/useChatController")>();
  return {
    ...actual,
    useChatController: (options: ChatControllerOptions): ChatController => ({
      ...actual.useChatController(options),
      chatConnectionStatus: chat.status,
    }),
  };
});

const user = {
  id: "user_demo",
  email: "demo@korvane.local",
  full_name: "Demo User",
  role: "admin",
  is_active: true,
  created_at: "2024-01-01T00:00:00Z",
};
const authResponse = {
  tokens: { access_token: "access-1", refresh_token: "refresh-1", expires_in: 900, token_type: "bearer" },
  user,
};
// The keychain item the refresh-token commands keep.
let keychain: string | null = null;
const windowCommands = new Set([
  "korvane_save_main_window_state",
  "korvane_set_main_window_state_persistence",
  "korvane_restore_main_window_state",
  "plugin:window|set_min_size",
  "plugin:window|set_size",
  "plugin:window|inner_size",
]);

let bridge: FakeBridge;
let router: AppRouter | null = null;
let pendingRegister: ((value: unknown) => void) | null = null;
let restartFails = false;
let stopCountingSessionEnds = () => {};

beforeEach(() => {
  keychain = null;
  chat.status = null;
  chat.sessionEnds = 0;
  stopCountingSessionEnds = onSessionEnd(() => {
    chat.sessionEnds += 1;
  });
  restartFails = false;
  bridge = installFakeBridge(answer);
  // The signed-in page opens its channels to the server; here they stay connecting, wherever it is.
  FakeSocket.reset();
  vi.stubGlobal("WebSocket", FakeSocket);
});

function answer(command: string, args?: Record<string, unknown>): unknown {
  switch (command) {
    case "korvane_auth_store_refresh_token":
      keychain = args?.refreshToken as string;
      return null;
    case "korvane_auth_read_refresh_token":
      return keychain;
    case "korvane_auth_clear_refresh_token":
      keychain = null;
      return null;
    case "korvane_set_base_url":
      return null;
    case "korvane_health":
      return { ok: true, status: "ok", baseUrl: "http://127.0.0.1:8000/v1", root: "~/workspace" };
    case "korvane_auth_config":
      return { registrationEnabled: true, allowedRegistrationDomains: ["korvane.local"], knowledgeEventsEnabled: true };
    case "korvane_auth_login":
      return authResponse;
    case "korvane_auth_register":
      return new Promise((resolve) => (pendingRegister = resolve));
    case "korvane_pinned_apps_list":
      return [{ id: "board", title: "Board", icon: "chart" }];
    case "plugin:window|inner_size":
      return { width: 1100, height: 760 };
    case "korvane_restore_main_window_state":
      return false;
    case "plugin:process|restart":
      if (restartFails) throw new Error("restart refused");
      return null;
    default:
      return null;
  }
}

afterEach(() => {
  stopCountingSessionEnds();
  cleanup();
  router?.dispose();
  router = null;
  bridge.remove();
  window.localStorage.clear();
  window.history.replaceState({}, "", "/");
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function start(hashPath = "/") {
  window.history.replaceState({}, "", `/index.html#${hashPath}`);
  router = createAppRouter();
  render(<RouterProvider router={router} />);
  return router;
}

function windowCalls(): BridgeCall[] {
  return bridge.calls.filter(([command]) => windowCommands.has(command));
}

async function signIn() {
  window.localStorage.setItem("korvane.baseUrl.v1", "http://127.0.0.1:8000");
  start();
  fireEvent.change(await screen.findByLabelText("Email"), { target: { value: "demo@korvane.local" } });
  fireEvent.change(screen.getByLabelText("Password"), { target: { value: "demo-password" } });
  fireEvent.click(await screen.findByRole("button", { name: "Continue" }));
  await screen.findByRole("region", { name: "Korvane intelligence hub" });
}

describe("AppRoot", () => {
  it("starts signed in while the check runs, then shrinks to the signed-out size after saving the window", async () => {
    start();
    await screen.findByLabelText("Korvane URL");
    await waitFor(() => expect(windowCalls().at(-1)?.[0]).toBe("plugin:window|set_size"));
    expect(windowCalls()[0]).toEqual(["korvane_set_main_window_state_persistence", { enabled: true }]);
    expect(windowCalls().slice(-5)).toEqual([
      ["korvane_save_main_window_state", {}],
      ["korvane_set_main_window_state_persistence", { enabled: false }],
      ["plugin:window|set_min_size", { width: 560, height: 620 }],
      ["plugin:window|inner_size", {}],
      ["plugin:window|set_size", { width: 620, height: 680 }],
    ]);
    // With no access token the session reset ran once, and found nothing to reset.
    expect(chat.sessionEnds).toBe(1);
  });

  it("signs in to the full window and loads the pinned applications of the user on that server", async () => {
    await signIn();
    await waitFor(() =>
      expect(windowCalls().slice(-4)).toEqual([
        ["korvane_set_main_window_state_persistence", { enabled: true }],
        ["plugin:window|set_min_size", { width: 900, height: 640 }],
        ["korvane_restore_main_window_state", {}],
        ["plugin:window|set_size", { width: 1100, height: 760 }],
      ]),
    );
    expect(await screen.findByRole("button", { name: "Open Board" })).toBeInTheDocument();
    expect(bridge.calls).toContainEqual(["korvane_pinned_apps_list", { accessToken: "access-1" }]);
    expect(document.querySelector(".profile-details")).toHaveTextContent("Demo UserRoot ~/workspace");
  });

  describe("an access token that expires while signed in", () => {
    const expired = { code: "token_expired", message: "Access token expired.", status: 401 };
    // Every call with the first token answers 401; the refresh answers with the given outcome.
    function expireFirstToken(refresh: () => unknown) {
      bridge.setHandler((command, args) => {
        if (args?.accessToken === "access-1") throw expired;
        if (command === "korvane_auth_refresh") return refresh();
        return answer(command, args);
      });
    }
    const callsOf = (command: string) => bridge.calls.filter(([name]) => name === command);

    it("is renewed once for every call that failed, and each call is retried with the new token", async () => {
      expireFirstToken(() => ({
        tokens: { ...authResponse.tokens, access_token: "access-2", refresh_token: "refresh-2" },
        user,
      }));
      await signIn();
      expect(await screen.findByRole("button", { name: "Open Board" })).toBeInTheDocument();
      const failed = ["korvane_pinned_apps_list", "korvane_chat_project_list", "korvane_chat_conversation_list"];
      // The new token also refreshes the lists once more, as any new token does.
      for (const command of failed) {
        const [first, ...retried] = callsOf(command).map(([, args]) => args?.accessToken);
        expect([first, new Set(retried)]).toEqual(["access-1", new Set(["access-2"])]);
      }
      expect(callsOf("korvane_auth_refresh")).toEqual([["korvane_auth_refresh", { refreshToken: "refresh-1" }]]);
      expect(keychain).toBe("refresh-2");
      expect(screen.getByRole("region", { name: "Korvane intelligence hub" })).toBeInTheDocument();
    });

    it("ends the session when the restore fails, and the sign-in screen says why", async () => {
      expireFirstToken(() => {
        throw { code: "invalid_grant", message: "Refresh token revoked.", status: 401 };
      });
      await signIn();
      expect(await screen.findByRole("alert")).toHaveTextContent("Your session has expired. Sign in again.");
      expect(screen.getByRole("heading", { name: "Sign in to Korvane" })).toBeInTheDocument();
      expect(callsOf("korvane_auth_refresh")).toHaveLength(1);
      expect(keychain).toBeNull();
    });
  });

  it("shows the connection-lost banner in the signed-in layout, where the connection monitor runs", async () => {
    chat.status = { state: "reconnecting", retryInSeconds: 7 };
    await signIn();
    expect(screen.getByRole("status")).toHaveTextContent("Connection Lost, trying to reconnect in 7s");
  });

  describe("a link the system could not open", () => {
    const failed = "The system could not open tel:+15550100";

    async function failOpen() {
      await signIn();
      act(() => bridge.emit("opener://failed", { message: failed }));
      return (await screen.findByText(failed)).closest("[role=alert]");
    }

    it("is reported until the user dismisses it", async () => {
      expect(await failOpen()).toHaveClass("open-failure-banner");
      fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
      expect(screen.queryByText(failed)).toBeNull();
    });

    it("goes when the user moves to another screen, and stays gone on coming back", async () => {
      await failOpen();
      await act(() => router!.navigate("/files"));
      expect(screen.queryByText(failed)).toBeNull();
      await act(() => router!.navigate("/"));
      expect(screen.queryByText(failed)).toBeNull();
    });
  });

  it("disables the register form while its own registration submits", async () => {
    window.localStorage.setItem("korvane.baseUrl.v1", "http://127.0.0.1:8000");
    start("/register");
    const name = await screen.findByLabelText("Full name");
    expect(screen.getByText("korvane.local")).toBeInTheDocument();
    await waitFor(() => expect(name).toBeEnabled());
    fireEvent.change(name, { target: { value: "New Person" } });
    fireEvent.change(screen.getByLabelText("Work email"), { target: { value: "new.person@korvane.local" } });
    fireEvent.change(screen.getByLabelText("Invite key"), { target: { value: "welcome1" } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "long-enough" } });
    fireEvent.click(screen.getByRole("button", { name: "Create account" }));
    await waitFor(() => expect(screen.getByLabelText("Full name")).toBeDisabled());
    expect(bridge.calls).toContainEqual([
      "korvane_auth_register",
      { email: "new.person@korvane.local", password: "long-enough", inviteKey: "WELCOME1", fullName: "New Person" },
    ]);
    await act(async () => pendingRegister?.(authResponse));
    await waitFor(() => expect(router?.state.location.pathname).toBe("/"));
    expect(await screen.findByRole("region", { name: "Korvane intelligence hub" })).toBeInTheDocument();
  });

  it("keeps a session-only path through sign-in and shows it after", async () => {
    window.localStorage.setItem("korvane.baseUrl.v1", "http://127.0.0.1:8000");
    start("/admin");
    fireEvent.change(await screen.findByLabelText("Email"), { target: { value: "demo@korvane.local" } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "demo-password" } });
    fireEvent.click(await screen.findByRole("button", { name: "Continue" }));
    expect(await screen.findByRole("region", { name: "Admin workspace" })).toBeInTheDocument();
    expect(router?.state.location.pathname).toBe("/admin");
  });

  it("shows the login dialog over the sign-in screen for a protected route, and goes there after", async () => {
    window.localStorage.setItem("korvane.baseUrl.v1", "http://127.0.0.1:8000");
    start("/?login=1&redirect=%2Fadmin");
    const dialog = await screen.findByRole("dialog", { name: "Log in" });
    // The screen beneath is out of reach while the dialog is open.
    expect(screen.queryByRole("region", { name: "Sign in to Korvane" })).toBeNull();
    fireEvent.change(within(dialog).getByLabelText("Email"), { target: { value: "demo@korvane.local" } });
    fireEvent.change(within(dialog).getByLabelText("Password"), { target: { value: "demo-password" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Continue" }));
    expect(await screen.findByRole("region", { name: "Admin workspace" })).toBeInTheDocument();
    expect(router?.state.location.pathname).toBe("/admin");
    expect(screen.queryByRole("dialog", { name: "Log in" })).toBeNull();
  });

  it("toggles and stores the theme", async () => {
    await signIn();
    expect(document.documentElement).toHaveAttribute("data-theme", "light");
    fireEvent.click(screen.getByRole("button", { name: "Switch to dark mode" }));
    expect(document.documentElement).toHaveAttribute("data-theme", "dark");
    expect(window.localStorage.getItem("korvane.theme")).toBe("dark");
  });

  it("offers the restart once an update is installed, and explains when the restart fails", async () => {
    const offered = { version: "1.8.0", currentVersion: "1.7.1", notes: null, date: null };
    bridge.setHandler((command, args) => (command === "plugin:updater|check" ? offered : answer(command, args)));
    await checkForUpdate();
    await signIn();
    expect(screen.getByRole("status")).toHaveTextContent("Update ready");
    restartFails = true;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    fireEvent.click(screen.getByRole("button", { name: "Restart to update" }));
    expect(await screen.findByText(restartFailedMessage)).toBeInTheDocument();
    expect(warn).toHaveBeenCalledWith("Unable to restart Korvane after update.", expect.any(Error));
    expect(screen.getByRole("button", { name: "Restart to update" })).toBeInTheDocument();
  });
});
