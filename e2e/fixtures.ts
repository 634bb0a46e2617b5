import { test as base, expect, type Page, type PageScreenshotOptions, type TestInfo } from "@playwright/test";
import { join } from "node:path";
import { startDevServer } from "./desktop/devserver";
import { repoRoot } from "./desktop/program";
import { servePage } from "./pageServer";

const webDist = process.env.KORVANE_WEB_DIST ?? join(repoRoot, "build/native/web-dist");

export type DevServer = {
  url: string;
  control: (path: string, init?: RequestInit) => Promise<Response>;
  // A control request with a JSON body.
  post: (path: string, body: unknown) => Promise<Response>;
};

export const themes = ["light", "dark"] as const;
export type Theme = (typeof themes)[number];

// Screenshots stay with the run's results, for a person to look at.
export async function keepScreenshot(
  page: Page,
  testInfo: TestInfo,
  name: string,
  options: PageScreenshotOptions = { fullPage: true },
) {
  const path = testInfo.outputPath(`${name}.png`);
  await page.screenshot({ ...options, path });
  await testInfo.attach(name, { path, contentType: "image/png" });
}

// The connect screen takes the server's address and hands over to the sign-in screen.
export async function connect(page: Page, serverUrl: string) {
  await page.getByLabel("Korvane URL").fill(serverUrl);
  await page.getByRole("button", { name: "Continue" }).click();
  await expect(page.getByRole("heading", { name: "Sign in to Korvane" })).toBeVisible();
}

export async function signIn(page: Page, email: string, password: string) {
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password").fill(password);
  await page.getByRole("button", { name: "Continue" }).click();
}

// Opens the settings dialog through the account menu.
export async function openSettings(page: Page) {
  await page.locator(".profile-trigger").click();
  await page.getByRole("menuitem", { name: "Settings" }).click();
  const dialog = page.getByRole("dialog", { name: "Settings" });
  await expect(dialog).toBeVisible();
  return dialog;
}

// Logs out through the account menu and its confirmation.
export async function logOut(page: Page) {
  await page.locator(".profile-trigger").click();
  await page.getByRole("menuitem", { name: "Log out" }).click();
  await page
    .getByRole("dialog", { name: "Confirm log out" })
    .getByRole("button", { name: "Log out", exact: true })
    .click();
}

type WorkerFixtures = { devserver: DevServer; pageUrl: string };
type TestFixtures = {
  freshServer: void;
  // Opens the page (in the given theme), connects to the devserver and signs
  // in as the demo user; resolves once the hub and its composer show.
  signedIn: (options?: { theme?: Theme }) => Promise<void>;
};

export const test = base.extend<TestFixtures, WorkerFixtures>({
  // A worker's tests share one devserver; each starts from its seeded state,
  // whatever the worker ran before.
  freshServer: [
    async ({ devserver }, use) => {
      const reset = await devserver.control("reset", { method: "POST" });
      if (!reset.ok) throw new Error(`devserver reset failed: ${reset.status}`);
      await use();
    },
    { auto: true },
  ],
  signedIn: async ({ page, pageUrl, devserver }, use) => {
    await use(async ({ theme } = {}) => {
      if (theme) await page.addInitScript((mode) => window.localStorage.setItem("korvane.theme", mode), theme);
      await page.goto(pageUrl);
      await connect(page, devserver.url);
      await signIn(page, "demo@korvane.local", "demo-password");
      await expect(page.getByRole("region", { name: "Korvane intelligence hub" })).toBeVisible();
      await expect(page.getByLabel("Ask Korvane")).toBeVisible();
    });
  },
  devserver: [
    async ({}, use) => {
      const server = await startDevServer();
      const { url } = server;
      const control = (path: string, init?: RequestInit) => fetch(`${url}/__control/${path.replace(/^\//, "")}`, init);
      const post = (path: string, body: unknown) =>
        control(path, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
      await use({ url, control, post });
      server.stop();
    },
    { scope: "worker" },
  ],
  pageUrl: [
    async ({}, use) => {
      const server = await servePage(webDist);
      await use(server.url);
      server.close();
    },
    { scope: "worker" },
  ],
});

export { expect };
