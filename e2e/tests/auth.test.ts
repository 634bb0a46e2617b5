import { connect, expect, logOut, signIn, test } from "../fixtures";

test.describe.configure({ mode: "serial" });

test.beforeEach(async ({ devserver }) => {
  await devserver.control("reset", { method: "POST" });
});

test("connect, sign in, sign out, and a wrong password", async ({ page, pageUrl, devserver }) => {
  await page.goto(pageUrl);
  await expect(page.getByRole("heading", { name: "Enter your Korvane URL" })).toBeVisible();
  await connect(page, devserver.url);
  await expect(page.getByText(devserver.url, { exact: true })).toBeVisible();

  await signIn(page, "demo@korvane.local", " demo-password ");
  await expect(page.getByRole("region", { name: "Korvane intelligence hub" })).toBeVisible();
  // Outside the desktop the refresh token stays in the page's own record, kept for this server only.
  const stored = await page.evaluate(() => JSON.parse(window.localStorage.getItem("korvane.auth.v1") ?? "null"));
  expect(stored).toMatchObject({ token_type: "bearer", server_origin: devserver.url });
  expect(stored.refresh_token).toMatch(/^krt_/);

  await logOut(page);

  // Signed out: the connect form comes back filled in, and the server revoked the token.
  await expect(page.getByLabel("Korvane URL")).toHaveValue(devserver.url);
  expect(await page.evaluate(() => window.localStorage.getItem("korvane.auth.v1"))).toBeNull();
  const logouts = await (await devserver.control("requests?pathPrefix=/v1/auth/logout&method=POST")).json();
  expect(logouts.map((entry: { body: string }) => JSON.parse(entry.body))).toEqual([
    { refresh_token: stored.refresh_token },
  ]);

  await page.getByRole("button", { name: "Continue" }).click();
  await expect(page.getByRole("heading", { name: "Sign in to Korvane" })).toBeVisible();
  await signIn(page, "demo@korvane.local", "not-the-password");
  await expect(page.getByRole("alert")).toHaveText("Invalid email or password.");
  await expect(page.getByRole("region", { name: "Korvane intelligence hub" })).toBeHidden();
  // The password tried is selected: the next one typed replaces it.
  await expect(page.getByLabel("Password")).toBeFocused();
  await page.keyboard.type("demo-password");
  await expect(page.getByLabel("Password")).toHaveValue("demo-password");
  await page.keyboard.press("Enter");
  await expect(page.getByRole("region", { name: "Korvane intelligence hub" })).toBeVisible();
});

test("a reload restores the session through the refresh token, which rotates", async ({ page, pageUrl, devserver }) => {
  await page.goto(pageUrl);
  await connect(page, devserver.url);
  await signIn(page, "demo@korvane.local", "demo-password");
  await expect(page.getByRole("region", { name: "Korvane intelligence hub" })).toBeVisible();
  const first = await page.evaluate(() => JSON.parse(window.localStorage.getItem("korvane.auth.v1")!).refresh_token);

  await page.reload();
  await expect(page.getByRole("region", { name: "Korvane intelligence hub" })).toBeVisible();
  const second = await page.evaluate(() => JSON.parse(window.localStorage.getItem("korvane.auth.v1")!).refresh_token);
  expect(second).not.toBe(first);
  const refreshes = await (await devserver.control("requests?pathPrefix=/v1/auth/refresh&method=POST")).json();
  expect(refreshes).toHaveLength(1);
});

test("an unreachable server is named as such and forgotten", async ({ page, pageUrl }) => {
  await page.goto(pageUrl);
  await page.getByLabel("Korvane URL").fill("http://127.0.0.1:9");
  await page.getByRole("button", { name: "Continue" }).click();
  await expect(page.getByRole("alert")).toHaveText("Server could not be reached");
  await expect(page.getByRole("heading", { name: "Enter your Korvane URL" })).toBeVisible();
  expect(await page.evaluate(() => window.localStorage.getItem("korvane.baseUrl.v1"))).toBeNull();
});

// The address field is a url input, yet the page's own check, not the engine's, judges what is typed.
for (const [typed, message] of [
  ["10.0.0.5:8000", "Enter a valid Korvane URL."],
  ["not a url", "Enter a valid Korvane URL."],
  ["   ", "Enter your Korvane URL."],
  // No URL parser takes an http address without a host, so the page names it as not valid.
  ["http://", "Enter a valid Korvane URL."],
]) {
  test(`the connect screen answers "${typed}" with its own text`, async ({ page, pageUrl }) => {
    await page.goto(pageUrl);
    await page.getByLabel("Korvane URL").fill(typed);
    await page.getByRole("button", { name: "Continue" }).click();
    await expect(page.getByRole("alert")).toHaveText(message);
    await expect(page.getByRole("heading", { name: "Enter your Korvane URL" })).toBeVisible();
  });
}

test("registration with an invitation signs the new user in", async ({ page, pageUrl, devserver }) => {
  await page.goto(pageUrl);
  await connect(page, devserver.url);
  await page.getByRole("button", { name: "Sign up" }).click();
  await expect(page.getByRole("region", { name: "Register", exact: true })).toBeVisible();
  await expect(page.getByText("korvane.local", { exact: true })).toBeVisible();
  await expect(page.getByLabel("Full name")).toBeFocused();
  await page.keyboard.type("New Person");
  await page.getByLabel("Work email").fill("New.Person@Korvane.local");
  await page.getByLabel("Invite key").pressSequentially("welcome1");
  await expect(page.getByLabel("Invite key")).toHaveValue("WELCOME1");
  await page.getByLabel("Password").fill("long-enough-password");
  await page.getByRole("button", { name: "Create account" }).click();
  await expect(page.getByRole("region", { name: "Korvane intelligence hub" })).toBeVisible();
  const registered = await (await devserver.control("requests?pathPrefix=/v1/auth/register&method=POST")).json();
  expect(JSON.parse(registered[0].body)).toEqual({
    email: "new.person@korvane.local",
    invite_key: "WELCOME1",
    password: "long-enough-password",
    full_name: "New Person",
  });
});
