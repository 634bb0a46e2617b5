import { createHash, randomBytes } from "node:crypto";
import { describe, expect, it } from "vitest";
import { useServer } from "./helpers.js";

const server = useServer();

const verifier = randomBytes(72).toString("base64url");
const challenge = createHash("sha256").update(verifier).digest("base64url");
const redirectUri = "http://localhost:45678/oauth/microsoft/callback";

/** Plays the browser: opens the authorization URL and reads where it redirects. */
async function authorize(url: string): Promise<URL> {
  const response = await fetch(url, { redirect: "manual" });
  expect(response.status).toBe(302);
  return new URL(response.headers.get("location")!);
}

async function startMicrosoft(access: string) {
  const { url } = await server().ok("POST", "/v1/integrations/microsoft/url", {
    token: access,
    json: { runtime: "desktop", redirect_uri: redirectUri, code_challenge: challenge, code_challenge_method: "S256" },
  });
  return url as string;
}

describe("desktop OAuth (Microsoft)", () => {
  it("authorizes, redirects with code and state, and exchanges with the verifier", async () => {
    const { access } = await server().login();
    const url = await startMicrosoft(access);
    expect(url.startsWith(`${server().url}/oauth/authorize?`)).toBe(true);
    const callback = await authorize(url);
    expect(`${callback.origin}${callback.pathname}`).toBe(redirectUri);
    const state = new URL(url).searchParams.get("state");
    expect(callback.searchParams.get("state")).toBe(state);
    const exchange = {
      runtime: "desktop",
      code: callback.searchParams.get("code"),
      state,
      redirect_uri: redirectUri,
      code_verifier: verifier,
    };
    const status = await server().ok("POST", "/v1/integrations/microsoft/exchange", { token: access, json: exchange });
    expect(status).toMatchObject({
      connected: true,
      provider: "microsoft",
      email: "demo@korvane.local",
      has_refresh_token: true,
    });
    expect(Object.keys(status)).toEqual([
      "connected",
      "provider",
      "email",
      "scopes",
      "has_refresh_token",
      "connected_at",
      "updated_at",
    ]);
    // A code is good for one exchange.
    expect(
      (await server().call("POST", "/v1/integrations/microsoft/exchange", { token: access, json: exchange })).status,
    ).toBe(400);
    expect((await server().ok("GET", "/v1/integrations/status", { token: access })).microsoft.connected).toBe(true);
  });

  it.each([
    ["a wrong verifier", { code_verifier: randomBytes(72).toString("base64url") }],
    ["another redirect URI", { redirect_uri: "http://localhost:1/oauth/microsoft/callback" }],
    ["another runtime", { runtime: "web" }],
    ["a wrong code", { code: "forged" }],
    ["an unknown state", { state: "forged" }],
  ])("refuses an exchange with %s", async (_name, change) => {
    const { access } = await server().login();
    const url = await startMicrosoft(access);
    const callback = await authorize(url);
    const exchange = {
      runtime: "desktop",
      code: callback.searchParams.get("code"),
      state: callback.searchParams.get("state"),
      redirect_uri: redirectUri,
      code_verifier: verifier,
      ...change,
    };
    const answer = await server().call("POST", "/v1/integrations/microsoft/exchange", {
      token: access,
      json: exchange,
    });
    expect(answer.status).toBe(400);
    expect(answer.body).toMatchObject({ error: { code: "invalid_grant" } });
    expect((await server().ok("GET", "/v1/integrations/microsoft", { token: access })).connected).toBe(false);
  });

  it.each([
    ["a redirect that is not loopback", { redirect_uri: "https://evil.example/cb" }],
    ["no challenge", { code_challenge: null }],
    ["the plain method", { code_challenge_method: "plain" }],
    ["a malformed challenge", { code_challenge: "short" }],
  ])("refuses an auth-url request with %s", async (_name, change) => {
    const { access } = await server().login();
    const answer = await server().call("POST", "/v1/integrations/microsoft/url", {
      token: access,
      json: {
        runtime: "desktop",
        redirect_uri: redirectUri,
        code_challenge: challenge,
        code_challenge_method: "S256",
        ...change,
      },
    });
    expect(answer.status).toBe(422);
  });

  it("redirects with a scripted denial or a tampered state", async () => {
    const { access } = await server().login();
    await server().ok("POST", "/__control/oauth", { json: { provider: "microsoft", error: "access_denied" } });
    const denied = await authorize(await startMicrosoft(access));
    expect(denied.searchParams.get("error")).toBe("access_denied");
    expect(denied.searchParams.has("code")).toBe(false);

    await server().ok("POST", "/__control/oauth", { json: { state: "tampered" } });
    expect((await authorize(await startMicrosoft(access))).searchParams.get("state")).toBe("tampered");
    expect((await authorize(await startMicrosoft(access))).searchParams.get("state")).not.toBe("tampered");
  });

  it("refuses the client's own verifier after a scripted challenge", async () => {
    const { access } = await server().login();
    await server().ok("POST", "/__control/oauth", { json: { provider: "microsoft", challenge: "A".repeat(43) } });
    const url = await startMicrosoft(access);
    const callback = await authorize(url);
    const exchange = {
      runtime: "desktop",
      code: callback.searchParams.get("code"),
      state: callback.searchParams.get("state"),
      redirect_uri: redirectUri,
      code_verifier: verifier,
    };
    const answer = await server().call("POST", "/v1/integrations/microsoft/exchange", {
      token: access,
      json: exchange,
    });
    expect(answer.status).toBe(400);
    expect(answer.body).toMatchObject({
      error: { code: "invalid_grant", message: "code_verifier does not match the code challenge." },
    });
  });

  it("refuses an authorize request that does not match its flow", async () => {
    const { access } = await server().login();
    const url = new URL(await startMicrosoft(access));
    url.searchParams.set("redirect_uri", "http://localhost:1/x");
    expect((await fetch(url, { redirect: "manual" })).status).toBe(400);
  });
});

describe("Google", () => {
  it("completes a desktop connect on the server's own callback page", async () => {
    const { access } = await server().login();
    await server().ok("DELETE", "/v1/integrations/google", { token: access });
    const callbackUri = `${server().url}/v1/integrations/google/callback`;
    const { url } = await server().ok("POST", "/v1/integrations/google/url", {
      token: access,
      json: { runtime: "web", redirect_uri: callbackUri, code_challenge: null, code_challenge_method: null },
    });
    const callback = await authorize(url);
    expect(`${callback.origin}${callback.pathname}`).toBe(callbackUri);
    const page = await fetch(callback);
    expect(page.status).toBe(200);
    expect(await page.text()).toContain("korvane://integrations/google/connected");
    expect((await server().ok("GET", "/v1/integrations/google", { token: access })).connected).toBe(true);
  });

  it("exchanges a browser code for the page", async () => {
    const { access } = await server().login();
    const pageCallback = "http://localhost:5173/oauth/google/callback";
    const { url } = await server().ok("POST", "/v1/integrations/google/url", {
      token: access,
      json: { runtime: "web", redirect_uri: pageCallback },
    });
    const callback = await authorize(url);
    const status = await server().ok("POST", "/v1/integrations/google/exchange", {
      token: access,
      json: {
        runtime: "web",
        code: callback.searchParams.get("code"),
        state: callback.searchParams.get("state"),
        redirect_uri: pageCallback,
      },
    });
    expect(status).toMatchObject({ connected: true, provider: "google" });
  });
});

describe("token integrations", () => {
  it("reports every status in one record", async () => {
    const { access } = await server().login();
    const status = await server().ok("GET", "/v1/integrations/status", { token: access });
    expect(Object.keys(status)).toEqual(["google", "microsoft", "notion", "slack"]);
    expect(status.google).toMatchObject({ connected: true, email: "demo@gmail.example" });
    expect(Object.keys(status.notion)).toEqual([
      "configured",
      "id",
      "credential_scope",
      "label",
      "status",
      "last_validated_at",
      "last_validation_error",
      "created_at",
      "updated_at",
    ]);
    expect(status.slack).toMatchObject({ configured: false });
    expect(Object.keys(status.slack)).toHaveLength(11);
  });

  it.each([
    [
      "Notion workspace",
      "/v1/integrations/notion/internal-token",
      { label: "Wiki", notion_token: "ntn_abc" },
      { label: "Wiki", notion_token: "bad" },
    ],
    [
      "Notion personal",
      "/v1/integrations/notion/personal-token",
      { label: "Mine", notion_token: "secret_abc" },
      { label: "Mine", notion_token: "nope" },
    ],
    [
      "Slack",
      "/v1/integrations/slack/bot-token",
      { label: "Bot", bot_token: "xoxb-1" },
      { label: "Bot", bot_token: "xoxp-1" },
    ],
  ])("%s token: accepted, then a rejected one", async (_name, path, good, bad) => {
    const { access } = await server().login();
    expect(await server().ok("POST", path, { token: access, json: good })).toMatchObject({
      configured: true,
      label: good.label,
    });
    const refused = await server().call("POST", path, { token: access, json: bad });
    expect(refused.status).toBe(422);
    expect(refused.body).toMatchObject({ error: { code: "invalid_token" } });
  });

  it("disconnects with an empty answer", async () => {
    const { access } = await server().login();
    for (const path of [
      "/v1/integrations/notion",
      "/v1/integrations/notion/personal",
      "/v1/integrations/google",
      "/v1/integrations/microsoft",
    ]) {
      const answer = await server().call("DELETE", path, { token: access });
      expect([answer.status, answer.text]).toEqual([204, ""]);
    }
    expect((await server().ok("GET", "/v1/integrations/notion/status", { token: access })).configured).toBe(false);
  });
});

describe("MCP connections", () => {
  const create = {
    label: "Search",
    transport: "streamable_http",
    url: "https://mcp.example.com",
    command: null,
    args: null,
    cwd: null,
    bearer_token_env_var: null,
    headers: { "X-Api-Key": "secret-value" },
    header_env: null,
    env: null,
    env_passthrough: null,
    enabled: true,
  };

  it("creates a connection that reports header names only", async () => {
    const { access } = await server().login();
    const connection = await server().ok("POST", "/v1/integrations/mcp", { token: access, json: create });
    expect(Object.keys(connection)).toEqual([
      "id",
      "app_key",
      "label",
      "transport",
      "url",
      "command",
      "args",
      "cwd",
      "bearer_token_env_var",
      "header_env",
      "env_passthrough",
      "enabled",
      "has_headers",
      "has_env",
      "header_keys",
      "env_keys",
      "auth_required",
      "last_error",
      "created_at",
      "updated_at",
    ]);
    expect(connection).toMatchObject({
      has_headers: true,
      header_keys: ["X-Api-Key"],
      has_env: false,
      auth_required: true,
    });
    expect(JSON.stringify(connection)).not.toContain("secret-value");
  });

  it("patches only the keys given and keeps stored secrets", async () => {
    const { access } = await server().login();
    const connection = await server().ok("POST", "/v1/integrations/mcp", { token: access, json: create });
    const switched = await server().ok("PATCH", `/v1/integrations/mcp/${connection.id}`, {
      token: access,
      json: { enabled: false, headers: null },
    });
    expect(switched).toMatchObject({ enabled: false, label: "Search", has_headers: true, header_keys: ["X-Api-Key"] });
    const withToken = await server().ok("PATCH", `/v1/integrations/mcp/${connection.id}`, {
      token: access,
      json: { bearer_token_env_var: "SEARCH_TOKEN" },
    });
    expect(withToken.auth_required).toBe(false);
  });

  it.each([
    [
      "an empty list clears the arguments",
      { transport: "stdio", command: "run", args: ["--a"] },
      { args: [] },
      { args: null },
    ],
    [
      "an empty text clears the working directory",
      { transport: "stdio", command: "run", cwd: "~/code" },
      { cwd: "" },
      { cwd: null },
    ],
    [
      "an empty text clears the bearer variable",
      { bearer_token_env_var: "T" },
      { bearer_token_env_var: "" },
      { bearer_token_env_var: null },
    ],
    [
      "an empty object clears the header variables",
      { header_env: { A: "B" } },
      { header_env: {} },
      { header_env: null },
    ],
    [
      "null keeps a stored value",
      { transport: "stdio", command: "run", cwd: "~/code" },
      { cwd: null },
      { cwd: "~/code" },
    ],
    [
      "new header names merge into the stored ones",
      {},
      { headers: { Authorization: "Bearer x" } },
      { header_keys: ["X-Api-Key", "Authorization"] },
    ],
    ["a stored header is replaced by name", {}, { headers: { "X-Api-Key": "other" } }, { header_keys: ["X-Api-Key"] }],
    ["an empty header object removes nothing", {}, { headers: {} }, { has_headers: true, header_keys: ["X-Api-Key"] }],
    [
      "switching to stdio with the HTTP settings emptied",
      { bearer_token_env_var: "T" },
      { transport: "stdio", command: "run", url: "", bearer_token_env_var: "" },
      { url: null, bearer_token_env_var: null, has_headers: true },
    ],
  ])("a patch: %s", async (_name, start, patch, expected) => {
    const { access } = await server().login();
    const connection = await server().ok("POST", "/v1/integrations/mcp", {
      token: access,
      json: { ...create, ...start },
    });
    const patched = await server().ok("PATCH", `/v1/integrations/mcp/${connection.id}`, { token: access, json: patch });
    expect(patched).toMatchObject(expected);
  });

  it.each([
    ["stdio without a command", { transport: "stdio", url: null }],
    ["an unknown transport", { transport: "sse" }],
    ["http without a url", { url: null }],
    ["a blank label", { label: " " }],
    ["no enabled flag", { enabled: undefined }],
  ])("refuses %s", async (_name, change) => {
    const { access } = await server().login();
    expect(
      (await server().call("POST", "/v1/integrations/mcp", { token: access, json: { ...create, ...change } })).status,
    ).toBe(422);
  });

  it("authorizes a connection through the desktop flow", async () => {
    const { access } = await server().login();
    const mcpRedirect = "http://localhost:45679/oauth/mcp/callback";
    const { url } = await server().ok("POST", "/v1/integrations/mcp/mcp_docs/auth-url", {
      token: access,
      json: { runtime: "desktop", redirect_uri: mcpRedirect, code_challenge: challenge, code_challenge_method: "S256" },
    });
    const callback = await authorize(url);
    const exchange = {
      runtime: "desktop",
      code: callback.searchParams.get("code"),
      state: callback.searchParams.get("state"),
      redirect_uri: mcpRedirect,
      code_verifier: verifier,
    };
    // The flow belongs to its connection.
    expect(
      (await server().call("POST", "/v1/integrations/mcp/mcp_linear/exchange", { token: access, json: exchange }))
        .status,
    ).toBe(400);
    const connection = await server().ok("POST", "/v1/integrations/mcp/mcp_docs/exchange", {
      token: access,
      json: exchange,
    });
    expect(connection).toMatchObject({ id: "mcp_docs", auth_required: false });
    expect(
      (
        await server().call("POST", "/v1/integrations/mcp/mcp_files/auth-url", {
          token: access,
          json: { runtime: "desktop" },
        })
      ).status,
    ).toBe(422);
  });

  it("connects managed apps, GitHub by token", async () => {
    const { access } = await server().login();
    const apps = await server().ok("GET", "/v1/integrations/mcp/apps", { token: access });
    expect(apps.map((app: any) => [app.app_key, app.connection?.id ?? null])).toEqual([
      ["notion", null],
      ["jira", null],
      ["linear", "mcp_linear"],
      ["github", null],
    ]);
    const notion = await server().ok("POST", "/v1/integrations/mcp/apps/notion", { token: access });
    expect(notion.connection).toMatchObject({ app_key: "notion", auth_required: true });
    expect((await server().call("POST", "/v1/integrations/mcp/apps/github", { token: access })).status).toBe(422);
    expect(
      (
        await server().call("POST", "/v1/integrations/mcp/apps/github/token", {
          token: access,
          json: { token: "nope" },
        })
      ).status,
    ).toBe(422);
    const github = await server().ok("POST", "/v1/integrations/mcp/apps/github/token", {
      token: access,
      json: { token: "ghp_abc" },
    });
    expect(github.connection).toMatchObject({
      app_key: "github",
      auth_required: false,
      header_keys: ["Authorization"],
    });
    expect((await server().call("DELETE", "/v1/integrations/mcp/apps/notion", { token: access })).status).toBe(204);
    expect((await server().call("POST", "/v1/integrations/mcp/apps/asana", { token: access })).status).toBe(404);
    const after = await server().ok("GET", "/v1/integrations/mcp", { token: access });
    expect(after.map((connection: any) => connection.app_key)).not.toContain("notion");
  });
});
