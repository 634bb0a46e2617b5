import type { Page } from "@playwright/test";
import { connect, expect, keepScreenshot, signIn, test, themes, type Theme } from "../fixtures";

async function openWithTheme(page: Page, pageUrl: string, theme: Theme) {
  await page.addInitScript((mode) => window.localStorage.setItem("korvane.theme", mode), theme);
  await page.goto(pageUrl);
  await expect(page.locator("html")).toHaveAttribute("data-theme", theme);
}

// Through the connect and sign-in screens, as far as the signed-in hub.
async function signInAt(page: Page, serverUrl: string, email: string, password: string) {
  await connect(page, serverUrl);
  await signIn(page, email, password);
  await expect(page.getByRole("region", { name: "Korvane intelligence hub" })).toBeVisible();
}

for (const theme of themes) {
  test.describe(`${theme} theme`, () => {
    test.use({ viewport: { width: 620, height: 680 } });

    test("signed out: connect, then sign in", async ({ page, pageUrl, devserver }, testInfo) => {
      await openWithTheme(page, pageUrl, theme);
      const frame = page.locator("main.desktop.auth-desktop");
      await expect(frame).toBeVisible();
      await expect(frame.locator(".window-drag-region")).toHaveAttribute("aria-hidden", "true");
      await expect(page.getByRole("img", { name: "Korvane" })).toBeVisible();
      await expect(page.getByLabel("Korvane URL")).toBeVisible();
      await keepScreenshot(page, testInfo, `signed-out-connect-${theme}`);

      await connect(page, devserver.url);
      await expect(page.getByText(new URL(devserver.url).origin)).toBeVisible();
      await keepScreenshot(page, testInfo, `signed-out-sign-in-${theme}`);
    });

    test("signed out: every control of the sign-up page can be brought inside the window", async ({
      page,
      pageUrl,
      devserver,
    }, testInfo) => {
      await openWithTheme(page, pageUrl, theme);
      await connect(page, devserver.url);
      await page.getByRole("button", { name: "Sign up" }).click();
      const register = page.getByRole("region", { name: "Register workspace" });
      await expect(register.getByRole("button", { name: "Create account" })).toBeVisible();
      await keepScreenshot(page, testInfo, `signed-out-sign-up-${theme}`, {});
      const controls = register.locator("button, input, a[href]");
      expect(await controls.count()).toBeGreaterThan(5);
      const window = page.viewportSize()!;
      for (const control of await controls.all()) {
        await control.scrollIntoViewIfNeeded();
        const box = (await control.boundingBox())!;
        const name = (await control.getAttribute("aria-label")) ?? (await control.textContent()) ?? "";
        expect.soft(box.x, name).toBeGreaterThanOrEqual(0);
        expect.soft(box.y, name).toBeGreaterThanOrEqual(0);
        expect.soft(box.x + box.width, name).toBeLessThanOrEqual(window.width);
        expect.soft(box.y + box.height, name).toBeLessThanOrEqual(window.height);
      }
      await keepScreenshot(page, testInfo, `signed-out-sign-up-end-${theme}`, {});
    });
  });

  test.describe(`${theme} theme, signed in`, () => {
    test.use({ viewport: { width: 1100, height: 760 } });

    test("signed in: sidebar, rail, account menu and chat", async ({ page, pageUrl, devserver }, testInfo) => {
      await openWithTheme(page, pageUrl, theme);
      await signInAt(page, devserver.url, "demo@korvane.local", "demo-password");

      const hub = page.getByRole("region", { name: "Korvane intelligence hub" });
      const sidebar = page.getByRole("complementary", { name: "Primary navigation" });
      await expect(sidebar).toHaveClass(/sidebar--chat/);
      await expect(page.getByRole("navigation", { name: "Application Rail" })).toBeVisible();
      await expect(page.getByRole("button", { name: "Show chats" })).toHaveAttribute("aria-pressed", "true");
      await expect(page.getByRole("region", { name: "Chat workspace" })).toBeVisible();
      // First start: the sidebar is at its lower bound.
      await expect.poll(async () => (await sidebar.boundingBox())?.width).toBeCloseTo(325, 0);
      await keepScreenshot(page, testInfo, `signed-in-chat-${theme}`);

      await page.locator(".profile-trigger").click();
      const menu = page.getByRole("menu", { name: "Profile actions" });
      await expect(menu.getByRole("menuitem")).toHaveText(["User management", "Settings", "Log out"]);
      await keepScreenshot(page, testInfo, `signed-in-account-menu-${theme}`);
      await page.keyboard.press("Escape");
      await expect(menu).toBeHidden();

      await page.getByRole("button", { name: "Show files" }).click();
      await expect(page).toHaveURL(/\/files$/);
      await expect(sidebar).toHaveClass(/sidebar--rail/);
      await expect(page.getByRole("region", { name: "File browser workspace" })).toBeVisible();
      // The column narrows with a short transition.
      await expect.poll(async () => (await sidebar.boundingBox())?.width).toBeCloseTo(58, 0);
      await keepScreenshot(page, testInfo, `signed-in-files-${theme}`);

      await page.getByRole("button", { name: "Show chats" }).click();
      await expect(hub).not.toHaveClass(/files-route/);
    });
  });
}

test.describe("signed in", () => {
  test.use({ viewport: { width: 1100, height: 760 } });

  test("the theme switch flips and stores the theme", async ({ page, pageUrl, devserver }) => {
    await page.goto(pageUrl);
    await expect(page.locator("html")).toHaveAttribute("data-theme", "light");
    await signInAt(page, devserver.url, "member@korvane.local", "member-password");
    await page.getByRole("button", { name: "Switch to dark mode" }).click();
    await expect(page.locator("html")).toHaveAttribute("data-theme", "dark");
    expect(await page.evaluate(() => window.localStorage.getItem("korvane.theme"))).toBe("dark");
    await expect(page.getByRole("button", { name: "Switch to light mode" })).toBeVisible();
  });

  test("a member sees no user management, and logging out asks first", async ({ page, pageUrl, devserver }) => {
    await page.goto(pageUrl);
    await signInAt(page, devserver.url, "member@korvane.local", "member-password");
    await expect(page.locator(".avatar")).toHaveText("M");
    await page.locator(".profile-trigger").click();
    await expect(page.getByRole("menuitem")).toHaveText(["Settings", "Log out"]);
    await page.getByRole("menuitem", { name: "Log out" }).click();
    const dialog = page.getByRole("dialog", { name: "Confirm log out" });
    await expect(dialog).toContainText("You will need to log in again to access your workspace.");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await expect(dialog).toBeHidden();
    await expect(page.getByRole("region", { name: "Korvane intelligence hub" })).toBeVisible();
  });

  test("a session-only path is kept through sign-in", async ({ page, pageUrl, devserver }) => {
    await page.goto(`${pageUrl}/admin`);
    await signInAt(page, devserver.url, "demo@korvane.local", "demo-password");
    await expect(page).toHaveURL(/\/admin$/);
    await expect(page.getByRole("region", { name: "Admin workspace" })).toBeVisible();
  });

  test("an unknown path and a malformed dashboard id both end up somewhere sound", async ({
    page,
    pageUrl,
    devserver,
  }) => {
    await page.goto(`${pageUrl}/chat/extra`);
    await expect(page).toHaveURL(`${pageUrl}/`);
    await signInAt(page, devserver.url, "demo@korvane.local", "demo-password");
    await page.evaluate(() => {
      window.history.pushState({}, "", "/dashboard/%E0");
      window.dispatchEvent(new PopStateEvent("popstate"));
    });
    await expect(page).toHaveURL(/\/chat$/);
    await expect(page.getByRole("region", { name: "Chat workspace" })).toBeVisible();
  });
});

test.describe("narrow window", () => {
  test.use({ viewport: { width: 800, height: 760 } });

  test("stacks the sidebar above the content and hides the resize handles", async ({
    page,
    pageUrl,
    devserver,
  }, testInfo) => {
    await page.goto(pageUrl);
    await signInAt(page, devserver.url, "demo@korvane.local", "demo-password");
    const sidebar = page.getByRole("complementary", { name: "Primary navigation" });
    const chat = page.getByRole("region", { name: "Chat workspace" });
    const sidebarBox = await sidebar.boundingBox();
    const chatBox = await chat.boundingBox();
    expect(sidebarBox!.height).toBeLessThanOrEqual(320);
    expect(chatBox!.y).toBeGreaterThanOrEqual(sidebarBox!.y + sidebarBox!.height - 1);
    await expect(page.getByRole("button", { name: "Resize sidebar" })).toBeHidden();
    await keepScreenshot(page, testInfo, "signed-in-narrow-light");
  });

  for (const theme of themes)
    test(`with the reader open the chat keeps its whole composer above it (${theme})`, async ({
      page,
      signedIn,
      devserver,
    }, testInfo) => {
      test.setTimeout(60_000);
      await page.setViewportSize({ width: 860, height: 680 });
      await signedIn({ theme });
      expect((await devserver.post("chat-script", { answer: "See the welcome page." })).status).toBe(201);
      await page.getByLabel("Ask Korvane").fill("Where do I start?");
      await page.getByLabel("Ask Korvane").press("Enter");
      const sources = page.locator(".chat-message--assistant .sources-list");
      await expect(sources).toBeVisible({ timeout: 30_000 });
      if (!(await sources.evaluate((details) => (details as HTMLDetailsElement).open))) {
        await sources.locator("summary").click();
      }
      await sources.locator("li button, li a").first().click();
      const reader = page.getByRole("complementary", { name: "Document reader" });
      await expect(reader.locator(".document-reader-title")).toHaveText("Welcome");
      const chat = (await page.getByRole("region", { name: "Chat workspace" }).boundingBox())!;
      const composer = (await page.locator(".composer").boundingBox())!;
      expect(chat.height).toBeGreaterThanOrEqual(300);
      expect(composer.y).toBeGreaterThanOrEqual(chat.y);
      expect(composer.y + composer.height).toBeLessThanOrEqual(chat.y + chat.height + 1);
      expect(composer.y + composer.height).toBeLessThanOrEqual(680);
      await keepScreenshot(page, testInfo, `signed-in-narrow-reader-${theme}`, {});
    });
});
