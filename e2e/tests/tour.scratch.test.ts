import type { Page } from "@playwright/test";
import { expect, keepScreenshot, test, themes } from "../fixtures";

const sizes = [
  { width: 900, height: 680 },
  { width: 1100, height: 760 },
];
const shot = (page: Page, info: Parameters<typeof keepScreenshot>[1], name: string) =>
  keepScreenshot(page, info, name, {});

for (const theme of themes)
  for (const size of sizes) {
    const tag = `${theme}-${size.width}`;
    test.describe(tag, () => {
      test.use({ viewport: size });
      test("admin", async ({ page, signedIn }, info) => {
        await signedIn({ theme });
        await page.locator(".profile-trigger").click();
        await page.getByRole("menuitem", { name: "User management" }).click();
        const admin = page.getByRole("region", { name: "Admin settings" });
        await expect(admin.getByText("Max Member")).toBeVisible();
        await admin.getByLabel("Show deactivated").check();
        await shot(page, info, `admin-${tag}`);
        await admin.getByRole("button", { name: /Email Setup/ }).click();
        await admin.getByLabel("Sender name").fill("Korvane");
        await admin.getByLabel("From address").fill("Mail@Korvane.local");
        await admin.getByLabel("API key").fill("re_test_key");
        await admin.getByRole("button", { name: "Save email setup" }).click();
        await expect(admin.getByText("Email setup saved.")).toBeVisible();
        await shot(page, info, `admin-email-${tag}`);
      });
      test("files", async ({ page, pageUrl, signedIn }, info) => {
        await signedIn({ theme });
        await page.goto(`${pageUrl}/files`);
        const tree = page.getByRole("navigation", { name: "File areas" });
        await tree.getByRole("button", { name: "Workspace" }).click();
        await tree.getByRole("button", { name: "dashboards" }).click();
        await tree.getByRole("button", { name: "sales-dashboard.html" }).click();
        const preview = page.getByRole("region", { name: "Document preview" });
        await expect(preview.getByLabel("HTML document controls")).toBeVisible();
        await shot(page, info, `live-${tag}`);
        await tree.getByRole("button", { name: "Roadmap.md" }).click();
        await page.getByRole("button", { name: "Expand Mermaid diagram" }).click();
        await page.waitForTimeout(500);
        await shot(page, info, `mermaid-${tag}`);
        await page.keyboard.press("Escape");
        await tree.getByRole("button", { name: "decks" }).click();
        await tree.getByRole("button", { name: "Kickoff.md" }).click();
        await page.getByRole("button", { name: /Edit markdown/ }).click().catch(() => {});
        await shot(page, info, `deck-${tag}`);
        await tree.getByRole("button", { name: "Add folder" }).click();
        await tree.getByRole("button", { name: "Create folder" }).click();
        await shot(page, info, `folder-form-${tag}`);
        await tree.getByLabel("Folder name").fill(`Launch`);
        await tree.getByRole("button", { name: "Create folder" }).click();
        await tree.getByRole("button", { name: `Manage Launch members` }).click();
        await shot(page, info, `members-${tag}`);
      });
      test("settings", async ({ page, signedIn }, info) => {
        await signedIn({ theme });
        await page.locator(".profile-trigger").click();
        await page.getByRole("menuitem", { name: "Settings" }).click();
        const dialog = page.getByRole("dialog", { name: "Settings" });
        await dialog.getByLabel("Name").fill("Demo Person");
        await dialog.getByRole("button", { name: "Save Account" }).click();
        await expect(dialog.getByText("Account updated.")).toBeVisible();
        await shot(page, info, `settings-account-${tag}`);
        const nav = dialog.getByRole("navigation", { name: "Settings sections" });
        await nav.getByRole("button", { name: /Connections/ }).click();
        await shot(page, info, `settings-connections-${tag}`);
        await nav.getByRole("button", { name: /Apps/ }).click();
        await shot(page, info, `settings-apps-${tag}`);
        await nav.getByRole("button", { name: /Dictation/ }).click();
        await shot(page, info, `settings-dictation-${tag}`);
      });
      test("file drop", async ({ page, pageUrl, signedIn }, info) => {
        await signedIn({ theme });
        await page.goto(`${pageUrl}/file-drop`);
        const form = page.getByRole("form", { name: "File Drop" });
        await form.locator('input[type="file"]').setInputFiles([
          { name: "brief.md", mimeType: "text/markdown", buffer: Buffer.from("# Brief\n") },
        ]);
        await form.getByRole("button", { name: "Upload" }).click();
        await expect(form.getByRole("region", { name: "Batch status" })).toHaveClass(/completed/, { timeout: 15_000 });
        await shot(page, info, `file-drop-${tag}`);
      });
    });
  }

for (const theme of themes)
  test(`narrow reader ${theme}`, async ({ page, signedIn, devserver }, info) => {
    await page.setViewportSize({ width: 860, height: 680 });
    await signedIn({ theme });
    await devserver.post("chat-script", { answer: "See the welcome page." });
    await page.getByLabel("Ask Korvane").fill("Hello?");
    await page.getByLabel("Ask Korvane").press("Enter");
    const assistant = page.locator(".chat-message--assistant");
    await expect(assistant).toContainText("welcome", { timeout: 30_000 });
    const sources = assistant.locator(".sources-list");
    await sources.locator("summary").click().catch(() => {});
    await sources.locator("li button, li a").first().click();
    await page.waitForTimeout(500);
    await shot(page, info, `narrow-reader-${theme}`);
  });
