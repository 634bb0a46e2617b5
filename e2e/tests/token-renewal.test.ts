import { expect, test } from "../fixtures";

// An access token that runs out while signed in is renewed with the kept refresh token: the user goes on
// working without signing in again.
test("after the access token expires, the folders load and a message sends without signing in again", async ({
  page,
  devserver,
  signedIn,
}) => {
  test.setTimeout(240_000);
  const settings = await devserver.control("settings", {
    method: "PATCH",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ access_token_ttl_seconds: 5 }),
  });
  expect(settings.ok).toBe(true);
  await signedIn();
  // The server's clock moves past the token's lifetime.
  expect((await devserver.post("clock", { advanceSeconds: 30 })).ok).toBe(true);

  await page.getByRole("button", { name: "Show files" }).click();
  const tree = page.getByRole("navigation", { name: "File areas" });
  await expect(tree.getByRole("button", { name: "Workspace" })).toBeVisible({ timeout: 30_000 });
  await expect(page.getByText("Unavailable")).toHaveCount(0);

  // Past the lifetime of the renewed token too.
  expect((await devserver.post("clock", { advanceSeconds: 30 })).ok).toBe(true);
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
  signedIn,
}) => {
  test.setTimeout(240_000);
  const settings = await devserver.control("settings", {
    method: "PATCH",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ access_token_ttl_seconds: 5 }),
  });
  expect(settings.ok).toBe(true);
  await signedIn();
  expect((await devserver.post("clock", { advanceSeconds: 30 })).ok).toBe(true);
  expect((await devserver.post("close-sockets", { stream: "chat" })).status).toBe(200);
  const banner = page.getByRole("status").filter({ hasText: "Connection Lost" });
  await expect(banner).toBeVisible();
  await expect(banner).toHaveCount(0, { timeout: 45_000 });
  await expect(page.getByRole("heading", { name: "Sign in to Korvane" })).toHaveCount(0);
});
