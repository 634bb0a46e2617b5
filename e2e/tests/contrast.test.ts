// Every text of the main screens as the engine draws it, placeholders included, in both themes: a colour that
// is not a token, or a token laid on a background it was not checked against, shows here.
import type { Page } from "@playwright/test";
import { lowContrastTexts } from "../contrast";
import { connect, expect, test, themes } from "../fixtures";

// Each scenario walks several screens, and a chat turn: a few seconds on a quiet machine, far more on a loaded one.
test.describe.configure({ timeout: 120_000 });

async function expectReadable(page: Page, screen: string) {
  expect(await lowContrastTexts(page), screen).toEqual([]);
}

for (const theme of themes) {
  test.describe(`${theme} theme`, () => {
    test.use({ viewport: { width: 1100, height: 760 } });

    test("the connect and sign-in screens", async ({ page, pageUrl, devserver }) => {
      await page.addInitScript((mode) => window.localStorage.setItem("korvane.theme", mode), theme);
      await page.goto(pageUrl);
      await expect(page.getByLabel("Korvane URL")).toBeVisible();
      await expectReadable(page, "connect");
      await connect(page, devserver.url);
      await expectReadable(page, "sign-in");
    });

    test("a chat answer and its e-mail composer", async ({ page, signedIn }) => {
      await signedIn({ theme });
      await expectReadable(page, "empty chat");
      await page.getByLabel("Ask Korvane").fill("Write the roadmap mail");
      await page.getByLabel("Ask Korvane").press("Enter");
      const panel = page.getByRole("complementary", { name: "Email composer" });
      await expect(panel.getByRole("heading", { name: "Compose email" })).toBeVisible({ timeout: 60_000 });
      await expect(page.getByRole("button", { name: "Stop generation" })).toHaveCount(0, { timeout: 60_000 });
      // The Cc and Bcc fields are empty: their placeholders show.
      await expect(panel.getByLabel("Cc", { exact: true })).toHaveValue("");
      await expectReadable(page, "answer and composer");
    });

    test("the settings tabs, a connected app among them", async ({ page, signedIn }) => {
      await signedIn({ theme });
      await page.locator(".profile-trigger").click();
      await page.getByRole("menuitem", { name: "Settings" }).click();
      const dialog = page.getByRole("dialog", { name: "Settings" });
      const nav = dialog.getByRole("navigation", { name: "Settings sections" });
      await expect(dialog.getByLabel("Name")).toHaveValue("Demo User");
      await expectReadable(page, "account");
      await nav.getByRole("button", { name: /Connections/ }).click();
      await expect(dialog.getByText("Linked email")).toBeVisible();
      await expectReadable(page, "connections");
      await nav.getByRole("button", { name: /Apps/ }).click();
      // The demo user's Linear app is connected.
      await expect(dialog.locator(".managed-app-status-pill-success")).toHaveText("Connected");
      await expectReadable(page, "apps");
    });

    test("the members dialog of a secret folder", async ({ page, pageUrl, signedIn }) => {
      await signedIn({ theme });
      await page.goto(`${pageUrl}/files`);
      const tree = page.getByRole("navigation", { name: "File areas" });
      await tree.getByRole("button", { name: "Add folder" }).click();
      await tree.getByLabel("Folder name").fill("Launch");
      await tree.getByRole("button", { name: "Create folder" }).click();
      await tree.getByRole("button", { name: "Manage Launch members" }).click();
      const dialog = page.getByRole("dialog", { name: "Launch members" });
      await expect(dialog.getByPlaceholder("Search people or email")).toHaveValue("");
      await expectReadable(page, "members dialog");
    });
  });
}
