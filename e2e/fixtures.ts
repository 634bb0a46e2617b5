import { test as base, expect, type Page, type PageScreenshotOptions, type TestInfo } from "@playwright/test";
import { spawn, type ChildProcess } from "node:child_process";
import { createReadStream, existsSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const repoRoot = resolve(fileURLToPath(new URL(".", import.meta.url)), "..");
const webDist = resolve(process.env.KORVANE_WEB_DIST ?? join(repoRoot, "build/native/web-dist"));

const contentTypes: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".mp3": "audio/mpeg",
};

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

// Serves the built page; unknown paths get the host page, as the desktop scheme does.
function startPageServer(): Promise<{ server: Server; url: string }> {
  if (!existsSync(join(webDist, "index.html"))) {
    throw new Error(`No page build in ${webDist}; run scripts/build.sh first.`);
  }
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    let file = normalize(join(webDist, path));
    if (!file.startsWith(webDist) || !existsSync(file) || statSync(file).isDirectory()) {
      file = join(webDist, "index.html");
    }
    res.setHeader("content-type", contentTypes[extname(file)] ?? "application/octet-stream");
    createReadStream(file).pipe(res);
  });
  return new Promise((done) => {
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      done({ server, url: `http://127.0.0.1:${port}` });
    });
  });
}

// Starts the fake Korvane server with its test control API on an ephemeral port.
function startDevServer(): Promise<{ child: ChildProcess; url: string }> {
  const child = spawn(
    "npm",
    ["exec", "--workspace", "devserver", "--", "tsx", "src/main.ts", "--port", "0", "--test"],
    {
      cwd: repoRoot,
      stdio: ["ignore", "pipe", "inherit"],
    },
  );
  return new Promise((done, fail) => {
    let output = "";
    const timer = setTimeout(() => fail(new Error(`devserver did not start: ${output}`)), 20_000);
    child.stdout?.on("data", (chunk: Buffer) => {
      output += chunk.toString();
      const match = /listening on (http:\/\/\S+)/.exec(output);
      if (match?.[1]) {
        clearTimeout(timer);
        done({ child, url: match[1] });
      }
    });
    child.on("exit", (code) => fail(new Error(`devserver exited with ${code}: ${output}`)));
  });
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
      const { child, url } = await startDevServer();
      const control = (path: string, init?: RequestInit) => fetch(`${url}/__control/${path.replace(/^\//, "")}`, init);
      const post = (path: string, body: unknown) =>
        control(path, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
      await use({ url, control, post });
      child.kill();
    },
    { scope: "worker" },
  ],
  pageUrl: [
    async ({}, use) => {
      const { server, url } = await startPageServer();
      await use(url);
      server.close();
    },
    { scope: "worker" },
  ],
});

export { expect };
