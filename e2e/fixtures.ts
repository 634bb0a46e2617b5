import { test as base, expect } from "@playwright/test";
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
};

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
type TestFixtures = { freshServer: void };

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
  devserver: [
    async ({}, use) => {
      const { child, url } = await startDevServer();
      await use({ url, control: (path, init) => fetch(`${url}/__control/${path.replace(/^\//, "")}`, init) });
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
