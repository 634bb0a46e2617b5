// @vitest-environment node
// The web fallback against the fake Korvane server, over real HTTP: what arrives is read back from the
// server's request log.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { KorvaneHttpError } from "./httpError";
import type { CommandArgsOf } from "./commands";
import { invokeCommand } from "./invoke";
import { setBaseUrl } from "./runtime";
import { accessToken, fallbackCases } from "./webFallback.cases";

type DevServer = { url: string; close(): Promise<void> };
type DevServerModule = { startDevServer(options: { port: number; test: boolean }): Promise<DevServer> };
type LoggedRequest = {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: string;
  bodyBase64: string;
};

// Loaded by path so that the page's type check does not take in the server's Node sources.
const devserverEntry = new URL("../../devserver/src/server.ts", import.meta.url).href;

let server: DevServer;

async function control(path: string, init?: RequestInit): Promise<Response> {
  return fetch(`${server.url}/__control/${path}`, init);
}

async function loggedApiRequests(): Promise<LoggedRequest[]> {
  const response = await control("requests?pathPrefix=/v1/");
  return ((await response.json()) as LoggedRequest[]).filter((entry) => entry.method !== "OPTIONS");
}

async function signIn(): Promise<string> {
  const answer = await invokeCommand("korvane_auth_login", {
    email: "demo@korvane.local",
    password: "demo-password",
  });
  return answer.tokens.access_token;
}

beforeAll(async () => {
  const { startDevServer } = (await import(/* @vite-ignore */ devserverEntry)) as DevServerModule;
  server = await startDevServer({ port: 0, test: true });
  await setBaseUrl(server.url);
});

afterAll(async () => {
  await server?.close();
});

beforeEach(async () => {
  await control("reset", { method: "POST" });
  await control("requests", { method: "DELETE" });
});

describe("fallback requests as the server receives them", () => {
  it.each(fallbackCases)("%s", async (_name, command, args, expected) => {
    // The token is not a real one: only what arrives matters here, not the answer.
    // The cases name arguments as loosely as the rows need (some leave required keys out on purpose).
    const invokeLoosely = invokeCommand as (name: string, args: Record<string, unknown>) => Promise<unknown>;
    await invokeLoosely(command, args).catch(() => undefined);
    const requests = await loggedApiRequests();
    expect(requests).toHaveLength(1);
    const [request] = requests;
    expect([request!.method, request!.path]).toEqual([expected.method, `/v1${expected.path}`]);
    expect(request!.body).toBe(expected.body ?? "");
    expect(request!.headers["content-type"]).toBe("application/json");
    expect(request!.headers.authorization).toBe(expected.bearer ? `Bearer ${accessToken}` : undefined);
  });

  it("a file drop arrives as multipart with the files first", async () => {
    await invokeCommand("korvane_create_file_drop", {
      accessToken,
      files: [{ name: "notes.md", contentType: "text/markdown", bytes: [35, 32, 65] }],
      destinationPath: "~/raw",
      idempotencyKey: "drop-1",
    } as CommandArgsOf<"korvane_create_file_drop">).catch(() => undefined);
    const [request] = await loggedApiRequests();
    expect([request!.method, request!.path]).toEqual(["POST", "/v1/file-drops"]);
    expect(request!.headers["content-type"]).toMatch(/^multipart\/form-data; boundary=/);
    expect(request!.headers.authorization).toBe(`Bearer ${accessToken}`);
    const names = [...request!.body.matchAll(/; name="([^"]+)"/g)].map((match) => match[1]);
    expect(names).toEqual(["files", "scope", "destination_path", "idempotency_key"]);
    expect(request!.body).toContain('filename="notes.md"');
    expect(request!.body).toContain("Content-Type: text/markdown\r\n\r\n# A\r\n");
  });
});

describe("fallback answers from the server", () => {
  it("health reports the API root in use", async () => {
    expect(await invokeCommand("korvane_health")).toMatchObject({ ok: true, baseUrl: `${server.url}/v1`, root: "" });
  });

  it("auth config arrives normalized", async () => {
    const config = await invokeCommand("korvane_auth_config");
    expect(Object.keys(config as object)).toEqual([
      "registrationEnabled",
      "allowedRegistrationDomains",
      "knowledgeEventsEnabled",
    ]);
  });

  it("a signed-in user creates, renames and lists chat projects", async () => {
    const token = await signIn();
    const created = await invokeCommand("korvane_chat_project_create", { accessToken: token, name: "Plans" });
    expect(created.name).toBe("Plans");
    await invokeCommand("korvane_chat_project_update", { accessToken: token, projectId: created.id, name: "Plans 2" });
    const projects = await invokeCommand("korvane_chat_project_list", { accessToken: token });
    expect(projects).toContainEqual(expect.objectContaining({ id: created.id, name: "Plans 2" }));
  });

  it("the knowledge tree and folders answer with their records", async () => {
    const token = await signIn();
    const tree = await invokeCommand("korvane_knowledge_tree", {
      accessToken: token,
    } as CommandArgsOf<"korvane_knowledge_tree">);
    expect(tree).toMatchObject({ root: expect.any(String), entries: expect.any(Array) });
    const folders = await invokeCommand("korvane_knowledge_folders", { accessToken: token });
    expect(folders.folders).toEqual(expect.any(Array));
  });

  it("deleting a pin the server no longer has succeeds", async () => {
    const token = await signIn();
    await expect(
      invokeCommand("korvane_pinned_apps_delete", { accessToken: token, id: "pin_missing" }),
    ).resolves.toBeUndefined();
  });

  it("a refused token fails as a KorvaneHttpError with the server's status", async () => {
    const failure = await invokeCommand("korvane_chat_project_list", { accessToken: "not-a-token" }).catch(
      (e: unknown) => e,
    );
    expect(failure).toBeInstanceOf(KorvaneHttpError);
    expect((failure as KorvaneHttpError).httpStatus).toBe(401);
  });

  it("a scripted error envelope becomes the error's message and code", async () => {
    await control("scripts", {
      method: "POST",
      body: JSON.stringify({
        method: "POST",
        path: "/v1/chat-projects",
        status: 422,
        json: { error: { code: "validation_failed", message: "Name is required" }, detail: null },
      }),
    });
    const failure = await invokeCommand("korvane_chat_project_create", { accessToken, name: "" }).catch(
      (e: unknown) => e,
    );
    expect(failure).toMatchObject({
      message: "validation_failed: Name is required",
      code: "validation_failed",
      httpStatus: 422,
    });
  });
});
