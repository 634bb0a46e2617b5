import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { RouterProvider } from "react-router";
import { afterEach, describe, expect, it } from "vitest";
import { createAppRouter, type AppRouter } from "./routes";
import { installFakeBridge, type FakeBridge } from "./testSupport/fakeBridge";

let router: AppRouter | null = null;
let bridge: FakeBridge | null = null;

afterEach(() => {
  cleanup();
  router?.dispose();
  router = null;
  bridge?.remove();
  bridge = null;
  window.history.replaceState({}, "", "/");
});

function start(): AppRouter {
  router = createAppRouter();
  render(<RouterProvider router={router} />);
  return router;
}

describe("routes", () => {
  it("keep the route in the URL path on the web", async () => {
    window.history.replaceState({}, "", "/files");
    const app = start();
    await screen.findByLabelText("Korvane URL");
    expect(app.state.location.pathname).toBe("/files");
    expect(window.location.pathname).toBe("/files");
  });

  it("keep the route in the fragment in the desktop", async () => {
    bridge = installFakeBridge(() => null);
    window.history.replaceState({}, "", "/index.html#/files");
    const app = start();
    await screen.findByLabelText("Korvane URL");
    expect(app.state.location.pathname).toBe("/files");
    expect(window.location.pathname).toBe("/index.html");
    await app.navigate("/chat");
    expect(window.location.hash).toBe("#/chat");
  });

  it.each(["/nowhere", "/chat/extra", "/files/x", "/register/now", "/dashboard", "/oauth/google", "/settingsx"])(
    "an unmatched path (%s) ends at / in place of the history entry",
    async (path) => {
      window.history.replaceState({}, "", path);
      const before = window.history.length;
      const app = start();
      await waitFor(() => expect(app.state.location.pathname).toBe("/"));
      expect(app.state.historyAction).toBe("REPLACE");
      expect(window.history.length).toBe(before);
    },
  );

  it.each([
    "/",
    "/chat",
    "/files",
    "/dashboard/sales",
    "/register",
    "/settings",
    "/admin",
    "/file-drop",
    "/oauth/google/callback",
  ])("%s is a known path", async (path) => {
    window.history.replaceState({}, "", path);
    const app = start();
    await screen.findByLabelText("Korvane URL");
    expect(app.state.matches.at(-1)?.route.path ?? "index").not.toBe("*");
  });
});
