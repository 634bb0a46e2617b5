import type { Page } from "@playwright/test";
import { expect, test, type DevServer } from "../fixtures";

// Access tokens live a minute of the server's clock: a renewed token outlasts the call it is retried for, however
// busy the machine. Each test signs in, then the server's clock moves past the first token's lifetime.
const lifetimeSeconds = 60;

async function passTheTokenLifetime(devserver: DevServer) {
  expect((await devserver.post("clock", { advanceSeconds: 2 * lifetimeSeconds })).ok).toBe(true);
}

type FrameRecord = { socket: string; direction: "in" | "out"; frame: { type?: string; request_id?: unknown } };

// How the server answered each chat socket's authenticate frame, in order: "ack" (taken) or "error" (refused).
async function chatAuthentications(devserver: DevServer): Promise<string[]> {
  const frames = (await (await devserver.control("frames?stream=chat")).json()) as FrameRecord[];
  const authenticates = new Set(
    frames
      .filter((record) => record.direction === "in" && record.frame.type === "authenticate")
      .map((record) => `${record.socket} ${String(record.frame.request_id)}`),
  );
  return frames
    .filter(
      (record) =>
        record.direction === "out" && authenticates.has(`${record.socket} ${String(record.frame.request_id)}`),
    )
    .map((record) => record.frame.type ?? "");
}

test.beforeEach(async ({ devserver, signedIn }) => {
  test.setTimeout(240_000);
  const settings = await devserver.control("settings", {
    method: "PATCH",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ access_token_ttl_seconds: lifetimeSeconds }),
  });
  expect(settings.ok).toBe(true);
  await signedIn();
  // The page's chat-connection monitor holds a socket taken with the first token before that token runs out: the
  // hub shows before the monitor has connected, and on a busy machine well before.
  await expect.poll(() => chatAuthentications(devserver)).toEqual(["ack"]);
  await passTheTokenLifetime(devserver);
});

// An access token that runs out while signed in is renewed with the kept refresh token: the user goes on
// working without signing in again.
test("after the access token expires, the folders load and a message sends without signing in again", async ({
  page,
  devserver,
}) => {
  await page.getByRole("button", { name: "Show files" }).click();
  const tree = page.getByRole("navigation", { name: "File areas" });
  await expect(tree.getByRole("button", { name: "Workspace" })).toBeVisible({ timeout: 30_000 });
  await expect(page.getByText("Unavailable")).toHaveCount(0);

  // Past the lifetime of the renewed token too.
  await passTheTokenLifetime(devserver);
  await page.getByRole("button", { name: "Show chats" }).click();
  const box = page.getByLabel("Ask Korvane");
  await box.fill("What is on the roadmap?");
  await box.press("Enter");
  await expect(page.locator(".chat-message--user", { hasText: "What is on the roadmap?" })).toBeVisible();
  const answer = page.locator(".chat-message--assistant").last();
  await expect(answer.getByRole("table")).toBeVisible({ timeout: 30_000 });
  await expect(page.getByRole("button", { name: "Stop generation" })).toHaveCount(0, { timeout: 30_000 });
  await expect(page.getByRole("heading", { name: "Sign in to Korvane" })).toHaveCount(0);
});

// A chat-connection socket the server refuses for its expired token renews it and reconnects.
test("after the access token expires, a refused chat-connection socket reconnects with a renewed token", async ({
  page,
  devserver,
}) => {
  const closed = await devserver.post("close-sockets", { stream: "chat" });
  expect(await closed.json()).toEqual({ closed: 1 });
  const banner = page.getByRole("status").filter({ hasText: "Connection Lost" });
  await expect(banner).toBeVisible();
  await expect(banner).toHaveCount(0, { timeout: 45_000 });
  await expect(page.getByRole("heading", { name: "Sign in to Korvane" })).toHaveCount(0);
  // The reconnect with the expired token was refused; the one after the renewal was taken.
  expect(await chatAuthentications(devserver)).toEqual(["ack", "error", "ack"]);
});

async function refreshes(devserver: DevServer): Promise<number> {
  const logged = await devserver.control(`requests?method=POST&pathPrefix=${encodeURIComponent("/v1/auth/refresh")}`);
  return ((await logged.json()) as unknown[]).length;
}

// A server that takes every refresh but refuses every token it hands out: the page renews once, finds the new
// token refused too, and ends the session instead of renewing again.
test("a server that refuses every token it issues: one renewal, then the sign-in screen says the session expired", async ({
  page,
  devserver,
}) => {
  const settings = await devserver.control("settings", {
    method: "PATCH",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ access_token_ttl_seconds: 0 }),
  });
  expect(settings.ok).toBe(true);
  // The channels reconnect and are refused (4401); the file areas' calls are refused (401).
  expect((await devserver.post("close-sockets", { stream: "*" })).status).toBe(200);
  await page.getByRole("button", { name: "Show files" }).click();
  await expect(page.getByRole("heading", { name: "Sign in to Korvane" })).toBeVisible();
  await expect(page.getByText("Your session has expired. Sign in again.")).toBeVisible();
  expect(await refreshes(devserver)).toBe(1);
});

// A renewal that meets a passing fault of the server leaves the user signed in: the call fails saying what kept
// the session from being renewed while the fault lasts, and the first call after it renews.
for (const [fault, answer, notice] of [
  [
    "answered 503",
    { status: 503, json: { error: { code: "unavailable", message: "Try later." }, detail: "Try later." } },
    "The server is unavailable and could not renew your session. Try again.",
  ],
  [
    "cut off",
    { status: 200, body: '{"tokens":{}}', dropAfterBytes: 0 },
    "The server's answer to renewing your session did not arrive. Try again.",
  ],
  [
    "answered without a usable refresh token",
    {
      status: 200,
      json: {
        tokens: { access_token: "kat_unusable", refresh_token: " ", expires_in: 900, token_type: "bearer" },
        user: { id: "u", email: "demo@korvane.local", role: "member", is_active: true, created_at: "t" },
      },
    },
    "The server's answer to renewing your session held no sign-in Korvane can keep, so your session was not renewed. Log out and sign in again.",
  ],
] as const) {
  test(`a refresh ${fault} keeps the session: the call says why it failed, and the next call renews`, async ({
    page,
    devserver,
  }) => {
    const script = { method: "POST", path: "/v1/auth/refresh", sticky: true, ...answer };
    expect((await devserver.post("scripts", script)).ok).toBe(true);
    const tree = await createFolder(page, "Renewed");
    // The form's own error; on a slow machine the folder list may have been read during the fault too.
    await expect(tree.locator("form").getByRole("alert")).toHaveText(notice);
    expect(await refreshes(devserver)).toBeGreaterThan(0);
    await expect(page.getByRole("heading", { name: "Sign in to Korvane" })).toHaveCount(0);

    expect((await devserver.control("scripts", { method: "DELETE" })).ok).toBe(true);
    await tree.getByRole("button", { name: "Create folder" }).click();
    await expect(tree.getByRole("button", { name: "Renewed", exact: true })).toBeVisible();
    await expect(page.getByRole("region", { name: "Korvane intelligence hub" })).toBeVisible();
  });
}

async function createFolder(page: Page, name: string) {
  await page.getByRole("button", { name: "Show files" }).click();
  const tree = page.getByRole("navigation", { name: "File areas" });
  await tree.getByRole("button", { name: "Add folder" }).click();
  await tree.getByLabel("Folder name").fill(name);
  await tree.getByRole("button", { name: "Create folder" }).click();
  return tree;
}

// The demo user's refresh tokens as the server keeps them, and the tokens the page presented to renew.
async function tokenStates(devserver: DevServer): Promise<string[]> {
  const answer = await devserver.control(`refresh-tokens?email=${encodeURIComponent("demo@korvane.local")}`);
  return ((await answer.json()) as { status: string }[]).map((record) => record.status);
}
async function presentedRefreshTokens(devserver: DevServer): Promise<string[]> {
  const logged = await devserver.control(`requests?method=POST&pathPrefix=${encodeURIComponent("/v1/auth/refresh")}`);
  return ((await logged.json()) as { body: string }[]).map((entry) => String(JSON.parse(entry.body).refresh_token));
}

// The server rotates the token at once and answers six seconds later, past the desktop's old five-second limit:
// the page waits for the answer and goes on with the new token; no token is presented twice.
test("a refresh answered late keeps the session, and no spent token is presented again", async ({
  page,
  devserver,
}) => {
  const script = { method: "POST", path: "/v1/auth/refresh", passThrough: true, delayMs: 6000 };
  expect((await devserver.post("scripts", script)).ok).toBe(true);
  const tree = await createFolder(page, "Late");
  await expect(tree.getByRole("button", { name: "Late", exact: true })).toBeVisible();
  await expect(page.getByRole("heading", { name: "Sign in to Korvane" })).toHaveCount(0);
  const presented = await presentedRefreshTokens(devserver);
  expect(new Set(presented).size).toBe(presented.length);
  // The sign-in's token, spent once, and the renewed one.
  expect((await tokenStates(devserver)).sort()).toEqual(["active", "rotated"]);
});

// The server rotates the token, and its answer is cut off: the page keeps the only token it has, which the server
// has spent. The next renewal presents it, the server ends the login, and the sign-in screen says why.
test("a refresh whose answer is lost after the server rotated the token ends at the next renewal, saying why", async ({
  page,
  devserver,
}) => {
  const script = { method: "POST", path: "/v1/auth/refresh", passThrough: true, dropAfterBytes: 0 };
  expect((await devserver.post("scripts", script)).ok).toBe(true);
  // The folder list's read renews first; it fails saying so, and the session lasts.
  await page.getByRole("button", { name: "Show files" }).click();
  const tree = page.getByRole("navigation", { name: "File areas" });
  await expect(tree.getByText("The server's answer to renewing your session did not arrive. Try again.")).toBeVisible();
  await expect(page.getByRole("heading", { name: "Sign in to Korvane" })).toHaveCount(0);
  expect(await refreshes(devserver)).toBe(1);

  await tree.getByRole("button", { name: "Add folder" }).click();
  await tree.getByLabel("Folder name").fill("Lost");
  await tree.getByRole("button", { name: "Create folder" }).click();
  await expect(page.getByRole("heading", { name: "Sign in to Korvane" })).toBeVisible();
  await expect(
    page.getByText(
      "Your session could not be renewed because the server's answer to an earlier renewal was lost. Sign in again.",
    ),
  ).toBeVisible();
  const presented = await presentedRefreshTokens(devserver);
  expect(presented).toHaveLength(2);
  expect(new Set(presented).size).toBe(1);
  expect(new Set(await tokenStates(devserver))).toEqual(new Set(["revoked"]));
});
