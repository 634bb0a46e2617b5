import { build } from "esbuild";
import { fileURLToPath } from "node:url";
import type { Page } from "@playwright/test";
import { expect, test } from "../fixtures";

type LoggedRequest = { method: string; path: string; headers: Record<string, string>; body: string };

const clientDir = fileURLToPath(new URL("../../web/client", import.meta.url));

// The page client's own modules, bundled for the browser and exposed to the test under one global.
const clientBundle = build({
  stdin: {
    contents: `
      import { apiBaseUrl, setBaseUrl } from "./runtime";
      import { invokeCommand } from "./invoke";
      import * as auth from "./wrappers/auth";
      import * as chat from "./wrappers/chat";
      import * as integrations from "./wrappers/integrations";
      import * as knowledge from "./wrappers/knowledge";
      const service = { ...auth, ...chat, ...integrations, ...knowledge };
      window.korvaneClient = { apiBaseUrl, setBaseUrl, invokeCommand, service };
    `,
    resolveDir: clientDir,
    loader: "ts",
  },
  bundle: true,
  format: "iife",
  target: "es2022",
  write: false,
}).then((result) => result.outputFiles[0]!.text);

type Client = {
  apiBaseUrl(): string;
  setBaseUrl(text: string): Promise<string>;
  invokeCommand(name: string, args?: Record<string, unknown>): Promise<unknown>;
  service: Record<string, (...args: unknown[]) => Promise<unknown>>;
};

declare global {
  interface Window {
    korvaneClient: Client;
  }
}

async function openClient(page: Page, pageUrl: string, serverUrl: string): Promise<void> {
  await page.goto(pageUrl);
  await page.addScriptTag({ content: await clientBundle });
  await page.evaluate((url) => window.korvaneClient.setBaseUrl(url), serverUrl);
}

test.beforeEach(async ({ devserver }) => {
  await devserver.control("reset", { method: "POST" });
  await devserver.control("requests", { method: "DELETE" });
});

async function apiRequests(control: (path: string) => Promise<Response>): Promise<LoggedRequest[]> {
  return (await (await control("requests?pathPrefix=/v1/")).json()) as LoggedRequest[];
}

test("health goes from the page's origin to the server, preflight included", async ({ page, pageUrl, devserver }) => {
  await openClient(page, pageUrl, devserver.url);
  const health = await page.evaluate(() => window.korvaneClient.invokeCommand("korvane_health"));
  expect(health).toEqual({ ok: true, status: expect.any(String), baseUrl: `${devserver.url}/v1`, root: "" });
  const requests = await apiRequests(devserver.control);
  // The JSON content type on a GET makes the browser ask first.
  expect(requests.map((r) => [r.method, r.path])).toEqual([
    ["OPTIONS", "/v1/health"],
    ["GET", "/v1/health"],
  ]);
  expect(requests[1]!.headers.origin).toBe(pageUrl);
  expect(requests[1]!.headers["content-type"]).toBe("application/json");
});

test("a signed-in page creates a project and reads the tree through the fallback", async ({
  page,
  pageUrl,
  devserver,
}) => {
  await openClient(page, pageUrl, devserver.url);
  const result = await page.evaluate(async () => {
    const { service } = window.korvaneClient;
    const auth = (await service.authLogin!("demo@korvane.local", "demo-password")) as {
      tokens: { access_token: string };
    };
    const token = auth.tokens.access_token;
    const project = (await service.chatProjectCreate!(token, "From the browser")) as { name: string };
    const projects = (await service.chatProjectList!(token)) as { name: string }[];
    const tree = (await service.knowledgeTree!(token)) as { entries: unknown[] };
    return { project: project.name, names: projects.map((p) => p.name), hasEntries: Array.isArray(tree.entries) };
  });
  expect(result).toEqual({
    project: "From the browser",
    names: expect.arrayContaining(["From the browser"]),
    hasEntries: true,
  });
  const sent = (await apiRequests(devserver.control)).filter((r) => r.method !== "OPTIONS");
  expect(sent.map((r) => [r.method, r.path])).toEqual([
    ["POST", "/v1/auth/login"],
    ["POST", "/v1/chat-projects"],
    ["GET", "/v1/chat-projects"],
    ["GET", "/v1/knowledge/tree?path=~%2Fraw&depth=1"],
  ]);
  expect(sent[1]!.body).toBe('{"name":"From the browser"}');
  expect(sent[0]!.headers.authorization).toBeUndefined();
  expect(sent[1]!.headers.authorization).toMatch(/^Bearer \S+/);
});

test("in the browser, the MCP desktop connect throws at the call and the rest reject", async ({
  page,
  pageUrl,
  devserver,
}) => {
  await openClient(page, pageUrl, devserver.url);
  const outcome = await page.evaluate(async () => {
    const { service, invokeCommand } = window.korvaneClient;
    let thrown = "";
    try {
      void service.mcpDesktopConnect!("t", "c1");
    } catch (error) {
      thrown = (error as Error).message;
    }
    const rejected = await invokeCommand("speech_start_recording").catch((error: Error) => error.message);
    return { thrown, rejected };
  });
  expect(outcome).toEqual({
    thrown: "MCP OAuth is only available in the desktop app.",
    rejected: "Unsupported command for web runtime: speech_start_recording",
  });
});
