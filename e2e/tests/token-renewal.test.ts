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
