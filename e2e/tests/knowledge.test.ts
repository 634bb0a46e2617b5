import type { Page } from "@playwright/test";
import { expect, keepScreenshot, test, themes } from "../fixtures";

// Each scenario opens several files, frames and documents: 3–6 s on a quiet machine, up to ten times that on a
// loaded one.
test.describe.configure({ timeout: 180_000 });

// The file browser, by its address; resolves with its tree.
async function openFiles(page: Page, pageUrl: string) {
  await page.goto(`${pageUrl}/files`);
  const tree = page.getByRole("navigation", { name: "File areas" });
  await expect(tree).toBeVisible();
  return tree;
}

for (const theme of themes) {
  test.describe(`${theme} theme`, () => {
    test.use({ viewport: { width: 1280, height: 800 } });

    test("browse the tree, read a document and preview an image and a PDF", async ({
      page,
      pageUrl,
      signedIn,
    }, testInfo) => {
      await signedIn({ theme });
      const tree = await openFiles(page, pageUrl);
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

    test("a live document and a deck show their controls and print from the header", async ({
      page,
      pageUrl,
      signedIn,
    }, testInfo) => {
      await signedIn({ theme });
      const tree = await openFiles(page, pageUrl);
      const preview = page.getByRole("region", { name: "Document preview" });
      const printFrame = page.locator("iframe.korvane-print-frame");
      await tree.getByRole("button", { name: "Workspace" }).click();

      await tree.getByRole("button", { name: "dashboards" }).click();
      await tree.getByRole("button", { name: "sales-dashboard.html" }).click();
      const controls = preview.getByLabel("HTML document controls");
      await expect(controls.getByRole("button", { name: "Save now" })).toBeVisible();
      await expect(controls.getByRole("button", { name: /auto-sync/ })).toBeVisible();
      await keepScreenshot(page, testInfo, `files-live-document-${theme}`);
      await preview.getByRole("button", { name: "Print page" }).click();
      await expect(printFrame).toHaveAttribute("srcdoc", /Revenue this quarter/);

      await tree.getByRole("button", { name: "decks" }).click();
      await tree.getByRole("button", { name: "Kickoff.md" }).click();
      await expect(preview.getByRole("toolbar", { name: "Slide deck controls" })).toBeVisible();
      await expect(preview.getByLabel("HTML document controls")).toHaveCount(0);
      await expect(
        preview.frameLocator("iframe.document-reader-html-frame").locator("section h1", { hasText: "Kickoff" }),
      ).toBeVisible();
      await keepScreenshot(page, testInfo, `files-deck-${theme}`);
      await preview.getByRole("button", { name: "Print page" }).click();
      await expect(printFrame).toHaveAttribute("srcdoc", /class="print-pdf"/);
    });

    test("create a secret folder and add a member", async ({ page, pageUrl, signedIn }, testInfo) => {
      await signedIn({ theme });
      const tree = await openFiles(page, pageUrl);
      await tree.getByRole("button", { name: "Add folder" }).click();
      await tree.getByRole("button", { name: "Create folder" }).click();
      await expect(tree.getByText("Enter a folder name.")).toBeVisible();
      await tree.getByLabel("Folder name").fill(`Launch ${theme}`);
      await tree.getByRole("button", { name: "Create folder" }).click();
      await tree.getByRole("button", { name: `Manage Launch ${theme} members` }).click();
      const dialog = page.getByRole("dialog", { name: `Launch ${theme} members` });
      // The wait before the suggestions ("Filtering…") is the member panel's unit test's: it lasts 250 ms.
      await dialog.getByPlaceholder("Search people or email").fill("mem");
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
      signedIn,
    }, testInfo) => {
      await signedIn({ theme });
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

test("the demo workspace's Welcome link and Roadmap pin open on a first tour", async ({ page, pageUrl, signedIn }) => {
  await signedIn();
  const tree = await openFiles(page, pageUrl);
  await tree.getByRole("button", { name: "Workspace" }).click();
  await tree.getByRole("button", { name: "Welcome.md" }).click();
  const preview = page.getByRole("region", { name: "Document preview" });
  await preview.getByRole("button", { name: "Roadmap", exact: true }).click();
  await expect(preview.getByRole("heading", { name: "Roadmap", level: 2 })).toBeVisible();
  await expect(preview.getByRole("table")).toContainText("Desktop client");

  await page.getByRole("button", { name: "Open Roadmap" }).click();
  const pinned = page.getByRole("region", { name: "Roadmap" });
  await expect(pinned.getByRole("toolbar", { name: "Live document controls" })).toBeVisible();
  await expect(
    pinned.frameLocator("iframe.document-reader-html-frame").getByRole("checkbox", { name: "File browser" }),
  ).toBeVisible();
});

test("an expanded diagram at 100 % is at least as wide as the diagram inline", async ({ page, pageUrl, signedIn }) => {
  await page.setViewportSize({ width: 1100, height: 760 });
  await signedIn();
  const tree = await openFiles(page, pageUrl);
  await tree.getByRole("button", { name: "Workspace" }).click();
  await tree.getByRole("button", { name: "Roadmap.md" }).click();
  const inline = page.getByRole("region", { name: "Document preview" }).locator(".mermaid-diagram-frame svg");
  await expect(inline).toBeVisible();
  const inlineWidth = (await inline.boundingBox())!.width;
  expect(inlineWidth).toBeGreaterThan(300);
  await page.getByRole("button", { name: "Expand Mermaid diagram" }).click();
  const viewer = page.getByRole("dialog", { name: "Expanded Mermaid diagram" });
  await expect(viewer.getByText("100%")).toBeVisible();
  const expanded = (await viewer.getByTestId("mermaid-viewer-canvas").locator("svg").boundingBox())!;
  expect(expanded.width).toBeGreaterThanOrEqual(inlineWidth - 1);
});

test("a change made elsewhere reloads the open file; the echo of this window's own save does not", async ({
  page,
  pageUrl,
  devserver,
  signedIn,
}) => {
  // This window's origin, as its saves carry it: taken from a save of a live document.
  const board = "workspace/boards/notes.html";
  await devserver.post("/knowledge-events", {
    path: board,
    content:
      '<!doctype html><html><body><div data-sync-root><p id="note" contenteditable="true">Draft</p></div></body></html>',
  });
  await signedIn({ theme: "light" });
  const tree = await openFiles(page, pageUrl);
  const preview = page.getByRole("region", { name: "Document preview" });
  await tree.getByRole("button", { name: "Workspace" }).click();
  await tree.getByRole("button", { name: "boards", exact: true }).click();
  await tree.getByRole("button", { name: "notes.html" }).click();
  const note = preview.frameLocator("iframe.document-reader-html-frame").locator("#note");
  await note.click();
  await note.press("End");
  await note.pressSequentially(" saved");
  const controls = preview.getByLabel("HTML document controls");
  await controls.getByRole("button", { name: "Save now" }).click();
  await expect(controls.getByText(/^Saved /)).toBeVisible();
  const saves = await (await devserver.control("/requests?method=PUT&pathPrefix=/v1/knowledge/documents/")).json();
  const origin = JSON.parse(saves.at(-1).body).origin as string;
  expect(origin).toBeTruthy();

  await tree.getByRole("button", { name: "Roadmap.md" }).click();
  await expect(preview.getByRole("cell", { name: "Desktop client" })).toBeVisible();
  await devserver.control("/requests", { method: "DELETE" });
  const requests = async (pathPrefix: string) =>
    (await (await devserver.control(`/requests?method=GET&pathPrefix=${encodeURIComponent(pathPrefix)}`)).json())
      .length as number;
  const reads = () => requests("/v1/knowledge/documents/workspace/Roadmap.md");
  const publish = (content: string, payload: Record<string, unknown>) =>
    devserver.post("/knowledge-events", { path: "workspace/Roadmap.md", content, payload });

  await publish("# Roadmap\n\nThe echo of this window's save.\n", { origin, source: "user" });
  // The tree lists the folder again for the event: the page has taken it in.
  await expect.poll(() => requests("/v1/knowledge/tree?path=workspace&")).toBeGreaterThan(0);
  await expect(preview.getByRole("cell", { name: "Desktop client" })).toBeVisible();
  expect(await reads()).toBe(0);

  await publish("# Roadmap\n\nWritten by the assistant.\n", {});
  await expect(preview.getByText("Written by the assistant.")).toBeVisible();
  expect(await reads()).toBe(1);
});

test("a save that meets another member's edit offers both versions", async ({ page, pageUrl, devserver, signedIn }) => {
  const path = "workspace/boards/tasks.html";
  const page_ = (note: string) =>
    `<!doctype html><html><head><title>Tasks</title></head><body><div data-sync-root><p id="note" contenteditable="true">${note}</p></div></body></html>`;
  // Another member's edit: written by the server and announced with that member's window as its origin.
  const editElsewhere = (note: string) =>
    devserver.post("/knowledge-events", {
      path,
      content: page_(note),
      payload: { origin: "another-members-window", source: "user" },
    });
  await editElsewhere("Draft");
  await signedIn({ theme: "light" });
  const tree = await openFiles(page, pageUrl);
  await tree.getByRole("button", { name: "Workspace" }).click();
  await tree.getByRole("button", { name: "boards", exact: true }).click();
  await tree.getByRole("button", { name: "tasks.html" }).click();
  const preview = page.getByRole("region", { name: "Document preview" });
  const controls = preview.getByLabel("HTML document controls");
  const note = preview.frameLocator("iframe.document-reader-html-frame").locator("#note");
  await expect(note).toHaveText("Draft");
  await controls.getByRole("button", { name: "Turn on auto-sync" }).click();
  await expect(controls.getByRole("button", { name: "Turn off auto-sync" })).toBeVisible();

  const type = async (text: string) => {
    await note.click();
    await note.press("End");
    await note.pressSequentially(text);
  };
  const banner = preview.getByRole("alert").filter({ hasText: "This document changed elsewhere." });

  // Keep mine: the user's text is saved over the other member's revision.
  await editElsewhere("Theirs");
  await type(" mine");
  await expect(banner).toBeVisible();
  await banner.getByRole("button", { name: "Keep mine" }).click();
  await expect(banner).toHaveCount(0);
  await expect(controls.getByText(/^Saved /)).toBeVisible();
  await page.reload();
  await expect(note).toHaveText("Draft mine");

  // Load latest: the other member's text replaces the user's.
  await controls.getByRole("button", { name: /auto-sync/ }).waitFor();
  await editElsewhere("Theirs again");
  await type(" again");
  await expect(banner).toBeVisible();
  await banner.getByRole("button", { name: "Load latest" }).click();
  await expect(banner).toHaveCount(0);
  await expect(note).toHaveText("Theirs again");
  await expect(controls.getByText("Unsaved changes")).toHaveCount(0);
});
