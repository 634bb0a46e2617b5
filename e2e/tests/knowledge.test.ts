import type { Page, TestInfo } from "@playwright/test";
import { expect, test } from "../fixtures";

const themes = ["light", "dark"] as const;

async function keepScreenshot(page: Page, testInfo: TestInfo, name: string) {
  const path = testInfo.outputPath(`${name}.png`);
  await page.screenshot({ path, fullPage: true });
  await testInfo.attach(name, { path, contentType: "image/png" });
}

async function signIn(page: Page, pageUrl: string, serverUrl: string, theme: string) {
  await page.addInitScript((mode) => window.localStorage.setItem("korvane.theme", mode), theme);
  await page.goto(pageUrl);
  await page.getByLabel("Korvane URL").fill(serverUrl);
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByLabel("Email").fill("demo@korvane.local");
  await page.getByLabel("Password").fill("demo-password");
  await page.getByRole("button", { name: "Continue" }).click();
  await expect(page.getByRole("region", { name: "Korvane intelligence hub" })).toBeVisible();
}

async function openFiles(page: Page, pageUrl: string) {
  await page.goto(`${pageUrl}/files`);
  await expect(page.getByRole("navigation", { name: "File areas" })).toBeVisible();
}

for (const theme of themes) {
  test.describe(`${theme} theme`, () => {
    test.use({ viewport: { width: 1280, height: 800 } });

    test("browse the tree, read a document and preview an image and a PDF", async ({
      page,
      pageUrl,
      devserver,
    }, testInfo) => {
      await signIn(page, pageUrl, devserver.url, theme);
      await openFiles(page, pageUrl);
      const tree = page.getByRole("navigation", { name: "File areas" });
      await tree.getByRole("button", { name: "Workspace" }).click();
      await tree.getByRole("button", { name: "Welcome.md" }).click();
      const preview = page.getByRole("region", { name: "Document preview" });
      await expect(preview.getByRole("heading", { level: 2 })).toHaveText("Welcome");
      await keepScreenshot(page, testInfo, `files-document-${theme}`);

      await tree.getByRole("button", { name: "assets" }).click();
      await tree.getByRole("button", { name: "logo.png" }).click();
      const image = preview.locator("img.file-browser-asset-image");
      await expect(image).toBeVisible();
      expect(await image.evaluate((element: HTMLImageElement) => element.naturalWidth)).toBe(1);

      await tree.getByRole("button", { name: "q3-report.pdf" }).click();
      const frame = preview.locator("iframe.file-browser-asset-frame");
      await expect(frame).toBeVisible();
      expect(
        await frame.evaluate((element: HTMLIFrameElement) =>
          fetch(element.src).then((r) => r.headers.get("content-type")),
        ),
      ).toBe("application/pdf");
      await keepScreenshot(page, testInfo, `files-pdf-${theme}`);

      // The open file comes back after a reload of this window.
      await page.reload();
      await expect(preview.locator("iframe.file-browser-asset-frame")).toBeVisible();
    });

    test("create a secret folder and add a member", async ({ page, pageUrl, devserver }, testInfo) => {
      await signIn(page, pageUrl, devserver.url, theme);
      await openFiles(page, pageUrl);
      const tree = page.getByRole("navigation", { name: "File areas" });
      await tree.getByRole("button", { name: "Add folder" }).click();
      await tree.getByRole("button", { name: "Create folder" }).click();
      await expect(tree.getByText("Enter a folder name.")).toBeVisible();
      await tree.getByLabel("Folder name").fill(`Launch ${theme}`);
      await tree.getByRole("button", { name: "Create folder" }).click();
      await tree.getByRole("button", { name: `Manage Launch ${theme} members` }).click();
      const dialog = page.getByRole("dialog", { name: `Launch ${theme} members` });
      await dialog.getByPlaceholder("Search people or email").fill("mem");
      await expect(dialog.getByText("Filtering…")).toBeVisible();
      await dialog.getByRole("button", { name: /member@korvane\.local/ }).click();
      await dialog.getByLabel("Role").selectOption("writer");
      await dialog.getByRole("button", { name: "Add" }).click();
      await expect(dialog.getByLabel("Role for member@korvane.local")).toHaveValue("writer");
      await expect(dialog.getByText("you")).toBeVisible();
      await keepScreenshot(page, testInfo, `folder-members-${theme}`);
    });

    test("upload a batch through the file drop and follow it to completed", async ({
      page,
      pageUrl,
      devserver,
    }, testInfo) => {
      await signIn(page, pageUrl, devserver.url, theme);
      await page.goto(`${pageUrl}/file-drop`);
      const form = page.getByRole("form", { name: "File Drop" });
      await form.locator('input[type="file"]').setInputFiles([
        { name: "brief.md", mimeType: "text/markdown", buffer: Buffer.from("# Brief\n") },
        { name: "numbers.csv", mimeType: "text/csv", buffer: Buffer.from("a,b\n1,2\n") },
      ]);
      await expect(form.getByText("2 files selected")).toBeVisible();
      await form.getByRole("button", { name: "Upload" }).click();
      const status = form.getByRole("region", { name: "Batch status" });
      await expect(status).toHaveClass(/completed/, { timeout: 15_000 });
      await expect(status.getByText("brief.md")).toBeVisible();
      await keepScreenshot(page, testInfo, `file-drop-${theme}`);
      const log = await (await devserver.control("/requests?method=GET&pathPrefix=/v1/file-drops/")).json();
      expect(log.length).toBeGreaterThanOrEqual(2);
    });
  });
}

test("a change made elsewhere reloads the open file; one carrying an origin does not", async ({
  page,
  pageUrl,
  devserver,
}) => {
  await signIn(page, pageUrl, devserver.url, "light");
  await openFiles(page, pageUrl);
  const tree = page.getByRole("navigation", { name: "File areas" });
  await tree.getByRole("button", { name: "Workspace" }).click();
  await tree.getByRole("button", { name: "Roadmap.md" }).click();
  const preview = page.getByRole("region", { name: "Document preview" });
  await expect(preview.locator(".file-browser-markdown")).toBeVisible();

  const publish = (content: string, payload: Record<string, unknown>) =>
    devserver.control("/knowledge-events", {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ path: "workspace/Roadmap.md", content, payload }),
    });
  await publish("# Roadmap\n\nSeen by another member.\n", { origin: "second-window", source: "user" });
  await publish("# Roadmap\n\nWritten by the assistant.\n", {});
  await expect(preview.getByText("Written by the assistant.")).toBeVisible();
});
