import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createMemoryRouter, Outlet, RouterProvider } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AppOutletContext } from "../shared/appOutletContext";
import { installEventBridge, type EventBridge } from "../dictation/testSupport/eventBridge";
import { englishModelRow } from "../dictation/testSupport/modelRows";
import { SettingsModal } from "./SettingsModal";
import { GoogleCallbackPage } from "./GoogleCallbackPage";

let bridge: EventBridge | undefined;
afterEach(() => {
  bridge?.remove();
  bridge = undefined;
  vi.unstubAllGlobals();
});

const user = { id: "u1", email: "j_doe-smith@example.com", full_name: null, role: "member" };

function context(change: Partial<AppOutletContext> = {}): AppOutletContext {
  return {
    accessToken: "token",
    currentUser: user,
    updateCurrentUser: vi.fn(),
    chatScrollBehavior: "stream-in-view",
    setChatScrollBehavior: vi.fn(),
    authReady: true,
    isLoggedIn: true,
    ...change,
  } as unknown as AppOutletContext;
}

function show(element: React.ReactNode, path = "/settings", outlet: AppOutletContext = context()) {
  const route = new URL(path, "http://x").pathname;
  const router = createMemoryRouter(
    [
      {
        element: <Outlet context={outlet} />,
        children: [
          { path: route, element },
          { path: "*", element: <p>elsewhere</p> },
        ],
      },
    ],
    { initialEntries: [path] },
  );
  render(<RouterProvider router={router} />);
  return router;
}

describe("SettingsModal", () => {
  it("fails without an outlet context", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<SettingsModal onClose={() => {}} />)).toThrow();
  });

  it("proposes a name from the e-mail, keeps Save disabled for the stored name plus blanks, and shows the page version in the browser", () => {
    show(
      <SettingsModal
        onClose={() => {}}
        outletContext={context({ currentUser: { ...user, full_name: "Jo" } as never })}
      />,
    );
    const name = screen.getByLabelText("Name");
    expect(name).toHaveValue("Jo");
    fireEvent.change(name, { target: { value: "Jo   " } });
    expect(screen.getByRole("button", { name: "Save Account" })).toBeDisabled();
    expect(screen.getByText("v0.1.0")).toBeInTheDocument();
  });

  it("starts a user without a stored name with the name from the e-mail", () => {
    show(<SettingsModal onClose={() => {}} outletContext={context()} />);
    expect(screen.getByLabelText("Name")).toHaveValue("J Doe Smith");
  });

  it("closes on Escape unless another handler took the key", () => {
    const onClose = vi.fn();
    show(<SettingsModal onClose={onClose} outletContext={context()} />);
    const input = screen.getByLabelText("Name");
    input.addEventListener("keydown", (event) => event.preventDefault());
    fireEvent.keyDown(input, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("shows the Google error from the query as text on the Connections tab", async () => {
    const status = {
      connected: false,
      provider: "google",
      email: null,
      scopes: [],
      has_refresh_token: false,
      connected_at: null,
      updated_at: null,
    };
    const body = JSON.stringify({
      google: status,
      microsoft: { ...status, provider: "microsoft" },
      notion: {},
      slack: { configured: false },
    });
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(body, { status: 200, headers: { "content-type": "application/json" } })),
    );
    const hostile = "<img src=x onerror=alert(1)>";
    show(
      <SettingsModal onClose={() => {}} outletContext={context()} />,
      `/settings?google=error&message=${encodeURIComponent(hostile)}`,
    );
    expect(await screen.findByText(hostile)).toBeInTheDocument();
    expect(document.querySelector("img[src='x']")).toBeNull();
    expect(screen.getByRole("tab", { name: "Google" })).toHaveAttribute("aria-selected", "true");
  });

  it("moves between the personal sub-tabs with the arrow, Home and End keys", () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response("{}", { status: 500 })),
    );
    show(<SettingsModal initialTab="connection" onClose={() => {}} outletContext={context()} />);
    const tabs = screen.getByRole("tablist", { name: "Personal connections" });
    fireEvent.keyDown(tabs, { key: "ArrowLeft" });
    expect(screen.getByRole("tab", { name: "Outlook" })).toHaveAttribute("aria-selected", "true");
    fireEvent.keyDown(tabs, { key: "Home" });
    expect(screen.getByRole("tab", { name: "Google" })).toHaveAttribute("aria-selected", "true");
  });

  it("outside the desktop the Dictation tab says so and sends nothing", () => {
    show(<SettingsModal initialTab="speech" onClose={() => {}} outletContext={context()} />);
    expect(screen.getByText(/only available in the Korvane desktop app/)).toBeInTheDocument();
    expect(within(screen.getByLabelText("Input Device")).getAllByRole("option")).toHaveLength(1);
  });

  it("in the desktop reads the version and lists the Dictation tab's models once", async () => {
    bridge = installEventBridge((command) => {
      if (command === "plugin:app|version") return "2.3.4";
      if (command === "speech_list_models") return [englishModelRow];
      if (command === "speech_list_input_devices") return [];
      return null;
    });
    show(<SettingsModal initialTab="speech" onClose={() => {}} outletContext={context()} />);
    expect(await screen.findByText("629 MB")).toBeInTheDocument();
    expect(screen.getByText("v2.3.4")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: /Chat/ }));
    fireEvent.click(screen.getByRole("button", { name: /Dictation/ }));
    await act(async () => {});
    expect(bridge.commands().filter((command) => command === "speech_list_models")).toHaveLength(1);
  });
});

describe("SettingsModal integration status reads", () => {
  const notConnected = {
    connected: false,
    provider: "google",
    email: null,
    scopes: [],
    has_refresh_token: false,
    connected_at: null,
    updated_at: null,
  };
  const read = {
    google: notConnected,
    microsoft: { ...notConnected, provider: "microsoft" },
    notion: {},
    slack: { configured: false },
  };
  const tooLarge = {
    code: "backend_error",
    message:
      "error reading response body for url http://127.0.0.1:8000/v1/integrations/status: the response is larger than 8 MiB",
    status: null,
  };
  const failed =
    "Server Error: error reading response body for url http://127.0.0.1:8000/v1/integrations/status: the response is larger than 8 MiB";

  it.each<
    [string, "connection" | "workspace", unknown, { pill: string | null; unknown: number; error: string | null }]
  >([
    [
      "a Google status that was read says whether it is connected",
      "connection",
      read,
      { pill: "Not connected", unknown: 0, error: null },
    ],
    [
      "a failed read shows its error and claims no Google connection",
      "connection",
      tooLarge,
      { pill: null, unknown: 4, error: failed },
    ],
    [
      "a Slack status that was read says whether it is connected",
      "workspace",
      read,
      { pill: "Not connected", unknown: 0, error: null },
    ],
    [
      "a failed read shows its error and claims no Slack connection",
      "workspace",
      tooLarge,
      { pill: null, unknown: 4, error: failed },
    ],
  ])("%s", async (_name, tab, answer, shown) => {
    bridge = installEventBridge((command) => {
      if (command !== "korvane_integration_settings_status") return null;
      if (answer === tooLarge) throw tooLarge;
      return answer;
    });
    show(<SettingsModal initialTab={tab} onClose={() => {}} outletContext={context()} />);
    await waitFor(() => expect(bridge!.commands()).toContain("korvane_integration_settings_status"));
    await act(async () => {});
    const pill = document.querySelector(".integration-status");
    expect(pill?.textContent ?? null).toBe(shown.pill);
    expect(screen.queryAllByText("Unknown")).toHaveLength(shown.unknown);
    if (shown.error) expect(screen.getByText(shown.error)).toBeInTheDocument();
    else expect(screen.queryByText(/Server Error/)).toBeNull();
  });
});

describe("GoogleCallbackPage", () => {
  it.each([
    [
      "a provider error goes back without calling the server",
      "?error=access_denied",
      "/settings",
      "?google=error&message=access_denied",
    ],
    [
      "a code without a state",
      "?code=abc",
      "/settings",
      `?google=error&message=${encodeURIComponent("Missing Google callback parameters.")}`,
    ],
    [
      "signed out goes to the sign-in with the settings as the target",
      "?code=abc&state=s",
      "/",
      "?login=1&redirect=%2Fsettings",
      { isLoggedIn: false, accessToken: null },
    ],
  ])("%s", async (_name, query, pathname, search, session: Partial<AppOutletContext> = {}) => {
    const fetchMock = vi.fn();
    vi.stubGlobal("fetch", fetchMock);
    const router = show(<GoogleCallbackPage />, `/oauth/google/callback${query}`, context(session));
    await act(async () => {});
    expect(router.state.location).toMatchObject({ pathname, search });
    expect(fetchMock).not.toHaveBeenCalled();
  });
});
