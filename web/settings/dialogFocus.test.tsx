// The settings, admin and GitHub token dialogs, and the admin page drawn as a dialog, keep the keyboard: the
// focus goes in when one opens, Tab and Shift+Tab go round the top dialog only, Escape closes the top one, and
// the focus goes back to its opener.
import { fireEvent, render, screen, within } from "@testing-library/react";
import userEvent, { type UserEvent } from "@testing-library/user-event";
import { useState } from "react";
import { createMemoryRouter, Outlet, RouterProvider, useNavigate } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AppOutletContext } from "../shared/appOutletContext";
import { AdminPage } from "./AdminPage";
import { SettingsModal } from "./SettingsModal";

const admin = { id: "u1", email: "ada@example.com", full_name: "Ada", role: "admin" };

const context = {
  accessToken: "token",
  currentUser: admin,
  updateCurrentUser: vi.fn(),
  chatScrollBehavior: "stream-in-view",
  setChatScrollBehavior: vi.fn(),
  authReady: true,
  isLoggedIn: true,
} as unknown as AppOutletContext;

const github = {
  app_key: "github",
  label: "GitHub",
  transport: "streamable_http",
  url: "https://github.example/mcp",
  connection: null,
};

beforeEach(() => {
  // The Apps tab lists GitHub; every other list is empty.
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string | URL | Request) => {
      const body = String(url instanceof Request ? url.url : url).includes("/integrations/mcp/apps") ? [github] : [];
      return new Response(JSON.stringify(body), { status: 200, headers: { "content-type": "application/json" } });
    }),
  );
});
afterEach(() => vi.unstubAllGlobals());

// A page with the buttons that open the settings and the admin dialogs, and the admin route, over the chat route.
function Page() {
  const [shown, setShown] = useState<"settings" | "admin" | null>(null);
  const navigate = useNavigate();
  return (
    <>
      <button type="button" onClick={() => navigate("/admin")}>
        Open admin page
      </button>
      <Outlet context={context} />
      <button type="button" onClick={() => setShown("settings")}>
        Open settings
      </button>
      <button type="button" onClick={() => setShown("admin")}>
        Open admin
      </button>
      {shown === "settings" ? <SettingsModal onClose={() => setShown(null)} outletContext={context} /> : null}
      {shown === "admin" ? <AdminPage onClose={() => setShown(null)} outletContext={context} /> : null}
    </>
  );
}

function showPage() {
  const routes = [
    {
      path: "/",
      element: <Page />,
      children: [
        { path: "chat", element: <p>Chat page</p> },
        { path: "admin", element: <AdminPage /> },
      ],
    },
  ];
  render(<RouterProvider router={createMemoryRouter(routes, { initialEntries: ["/chat"] })} />);
}

// The admin route's page is a section of the page, drawn as a dialog.
const roleOf = (label: string) => (label === "Admin page" ? "region" : "dialog");
const nameOf = (label: string) => (label === "Admin page" ? "Admin settings" : label);
const dialog = (label: string) => screen.getByRole(roleOf(label), { name: nameOf(label) });

type Case = {
  name: string;
  open: (user: UserEvent) => Promise<void>;
  // The top dialog, the control that takes the focus, the dialog's first control and the opener.
  top: string;
  focusedFirst: string;
  firstControl: string;
  opener: string;
  // The dialog that stays open under the top one.
  under?: string;
};

const cases: Case[] = [
  {
    name: "the settings dialog",
    open: (user) => user.click(screen.getByRole("button", { name: "Open settings" })),
    top: "Settings",
    focusedFirst: "Close settings",
    firstControl: "Close settings",
    opener: "Open settings",
  },
  {
    name: "the admin dialog",
    open: (user) => user.click(screen.getByRole("button", { name: "Open admin" })),
    top: "Admin settings",
    focusedFirst: "Close admin settings",
    firstControl: "Close admin settings",
    opener: "Open admin",
  },
  {
    name: "the admin page of its route",
    open: (user) => user.click(screen.getByRole("button", { name: "Open admin page" })),
    top: "Admin page",
    focusedFirst: "Close admin settings",
    firstControl: "Close admin settings",
    opener: "Open admin page",
  },
  {
    name: "the GitHub token dialog over the settings",
    open: async (user) => {
      await user.click(screen.getByRole("button", { name: "Open settings" }));
      await user.click(screen.getByRole("button", { name: /Custom and MCPs/ }));
      await user.click(await screen.findByRole("button", { name: "Connect" }));
    },
    top: "Configure GitHub MCP token",
    focusedFirst: "Personal access token",
    firstControl: "Cancel GitHub token setup",
    opener: "Connect",
    under: "Settings",
  },
];

const named = (element: Element | null) =>
  element?.getAttribute("aria-label") ??
  (element?.id ? document.querySelector(`label[for="${element.id}"]`)?.textContent : null) ??
  element?.closest("label")?.textContent?.trim() ??
  element?.textContent?.trim() ??
  "";

// Presses Tab (or Shift+Tab) until the focus is back where it started, and gives the stops on the way.
async function walkRound(user: UserEvent, shift: boolean): Promise<Element[]> {
  const start = document.activeElement;
  const stops: Element[] = [];
  for (let press = 0; press < 40; press += 1) {
    await user.tab({ shift });
    if (document.activeElement === start) return stops;
    stops.push(document.activeElement!);
  }
  throw new Error(`the focus did not come round again, it went ${stops.map(named).join(", ")}`);
}

describe.each(cases)("$name", ({ open, top, focusedFirst, firstControl, opener, under }) => {
  it("takes the focus on opening", async () => {
    const user = userEvent.setup();
    showPage();
    await open(user);
    const focused = document.activeElement;
    expect(dialog(top)).toContainElement(focused as HTMLElement);
    expect(focused).toBe(within(dialog(top)).getByLabelText(focusedFirst));
  });

  it.each([
    ["Tab", false],
    ["Shift+Tab", true],
  ])("%s goes round inside the top dialog", async (_key, shift) => {
    const user = userEvent.setup();
    showPage();
    await open(user);
    const stops = await walkRound(user, shift);
    expect(stops.length).toBeGreaterThan(0);
    for (const stop of stops) expect(dialog(top), named(stop)).toContainElement(stop as HTMLElement);
  });

  // WebKitGTK under X11 gives Shift+Tab the key "Unidentified" and the code "Tab".
  it("turns Shift+Tab as WebKitGTK reports it round from the first control, as the browser's", async () => {
    const user = userEvent.setup();
    showPage();
    await open(user);
    const first = within(dialog(top)).getByLabelText(firstControl);
    first.focus();
    await user.tab({ shift: true });
    const last = document.activeElement;
    expect(dialog(top)).toContainElement(last as HTMLElement);
    first.focus();
    fireEvent.keyDown(first, { key: "Unidentified", code: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(last);
  });

  it("closes the top dialog only on Escape and gives the focus back to its opener", async () => {
    const user = userEvent.setup();
    showPage();
    await open(user);
    expect(dialog(top)).toContainElement(document.activeElement as HTMLElement);
    await user.keyboard("{Escape}");
    expect(screen.queryByRole(roleOf(top), { name: nameOf(top) })).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: opener }));
    if (!under) return;
    expect(dialog(under)).not.toHaveClass("settings-modal-obscured");
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Open settings" }));
  });
});
