import { render, screen } from "@testing-library/react";
import { createMemoryRouter, Outlet, RouterProvider } from "react-router";
import { describe, expect, it } from "vitest";
import type { AppOutletContext } from "../shared/appOutletContext";
import { SessionRouteShell } from "./SessionRouteShell";

function renderShell(session: { authReady: boolean; isLoggedIn: boolean }, path = "/settings?tab=mcp") {
  const context = { ...session, accessToken: "t" } as AppOutletContext;
  const router = createMemoryRouter(
    [
      {
        path: "/",
        element: <Outlet context={context} />,
        children: [
          { index: true, element: <p>home</p> },
          { element: <SessionRouteShell />, children: [{ path: "settings", element: <p>settings page</p> }] },
        ],
      },
    ],
    { initialEntries: [path] },
  );
  render(<RouterProvider router={router} />);
  return router;
}

describe("SessionRouteShell", () => {
  it("shows its child route to a signed-in user", () => {
    const router = renderShell({ authReady: true, isLoggedIn: true });
    expect(screen.getByText("settings page")).toBeInTheDocument();
    expect(router.state.location.pathname).toBe("/settings");
  });

  it("waits while the session check runs", () => {
    const router = renderShell({ authReady: false, isLoggedIn: false });
    expect(screen.getByText("Checking your session…")).toHaveClass("settings-card");
    expect(router.state.location.pathname).toBe("/settings");
  });

  it("sends anyone else to sign in with the way back, in place of the entry", async () => {
    const router = renderShell({ authReady: true, isLoggedIn: false });
    await screen.findByText("home");
    expect(router.state.location.search).toBe("?login=1&redirect=%2Fsettings%3Ftab%3Dmcp");
    expect(router.state.historyAction).toBe("REPLACE");
  });
});
