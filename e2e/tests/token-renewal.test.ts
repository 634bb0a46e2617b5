import { expect, test, type DevServer } from "../fixtures";

// Access tokens live a minute of the server's clock: a renewed token outlasts the call it is retried for, however
// busy the machine. Each test signs in, then the server's clock moves past the first token's lifetime.
const lifetimeSeconds = 60;

async function passTheTokenLifetime(devserver: DevServer) {
  expect((await devserver.post("clock", { advanceSeconds: 2 * lifetimeSeconds })).ok).toBe(true);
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
  expect((await devserver.post("close-sockets", { stream: "chat" })).status).toBe(200);
  const banner = page.getByRole("status").filter({ hasText: "Connection Lost" });
  await expect(banner).toBeVisible();
  await expect(banner).toHaveCount(0, { timeout: 45_000 });
  await expect(page.getByRole("heading", { name: "Sign in to Korvane" })).toHaveCount(0);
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

// A renewal that meets a passing fault of the server leaves the user signed in: each call fails with its own
// error while the fault lasts, and the first call after it renews.
for (const [fault, answer] of [
  [
    "answered 503",
    { status: 503, json: { error: { code: "unavailable", message: "Try later." }, detail: "Try later." } },
  ],
  ["cut off", { status: 200, body: '{"tokens":{}}', dropAfterBytes: 0 }],
] as const) {
  test(`a refresh ${fault} keeps the session: the call fails with its own error, and the next call renews`, async ({
    page,
    devserver,
  }) => {
    const script = { method: "POST", path: "/v1/auth/refresh", sticky: true, ...answer };
    expect((await devserver.post("scripts", script)).ok).toBe(true);
    await page.getByRole("button", { name: "Show files" }).click();
    const tree = page.getByRole("navigation", { name: "File areas" });
    await tree.getByRole("button", { name: "Add folder" }).click();
    await tree.getByLabel("Folder name").fill("Renewed");
    await tree.getByRole("button", { name: "Create folder" }).click();
    // The form's own error; on a slow machine the folder list may have been read during the fault too.
    await expect(tree.locator("form").getByRole("alert")).toHaveText("token_expired: Access token expired.");
    expect(await refreshes(devserver)).toBeGreaterThan(0);
    await expect(page.getByRole("heading", { name: "Sign in to Korvane" })).toHaveCount(0);

    expect((await devserver.control("scripts", { method: "DELETE" })).ok).toBe(true);
    await tree.getByRole("button", { name: "Create folder" }).click();
    await expect(tree.getByRole("button", { name: "Renewed", exact: true })).toBeVisible();
    await expect(page.getByRole("region", { name: "Korvane intelligence hub" })).toBeVisible();
  });
}
