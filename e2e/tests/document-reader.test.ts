import type { Page } from "@playwright/test";
import { expect, keepScreenshot, test } from "../fixtures";

// Writing, reading and drawing 2 MB on a loaded machine.
test.describe.configure({ timeout: 180_000 });
test.use({ viewport: { width: 1280, height: 800 } });

// From here on, the page keeps the length of every task that held its main thread for 50 ms or more.
async function watchLongTasks(page: Page) {
  await page.evaluate(() => {
    const durations: number[] = [];
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) durations.push(entry.duration);
    });
    observer.observe({ type: "longtask" });
    (window as unknown as { longestTask: () => number }).longestTask = () => {
      for (const entry of observer.takeRecords()) durations.push(entry.duration);
      return Math.max(0, ...durations);
    };
  });
}

const longestTask = (page: Page) =>
  page.evaluate(() => (window as unknown as { longestTask: () => number }).longestTask());

// Moves the pane that scrolls the text to a share of its height, and waits for the frame that shows it.
async function scrollTextTo(page: Page, share: number) {
  await page.locator("pre.document-reader-plain-text").evaluate(async (text, to) => {
    let pane = text.parentElement;
    while (pane && !["auto", "scroll"].includes(getComputedStyle(pane).overflowY)) pane = pane.parentElement;
    if (!pane) throw new Error("nothing scrolls the text");
    pane.scrollTop = (pane.scrollHeight - pane.clientHeight) * to;
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  }, share);
}

test.describe("a large plain text file opens and scrolls with no task over a second", () => {
  const cases = [
    {
      name: "a million short lines",
      path: "workspace/million-lines.txt",
      content: `${"x\n".repeat(999_999)}the last line`,
    },
    { name: "one line of 2 MB", path: "workspace/one-long-line.txt", content: `${"x".repeat(2_000_000)}the last line` },
  ];
  for (const { name, path, content } of cases) {
    test(name, async ({ page, pageUrl, devserver, signedIn }) => {
      expect((await devserver.post("/knowledge-events", { path, content })).status).toBe(201);
      await signedIn({ theme: "light" });
      await page.goto(`${pageUrl}/files`);
      const tree = page.getByRole("navigation", { name: "File areas" });
      await tree.getByRole("button", { name: "Workspace" }).click();
      const file = tree.getByRole("button", { name: path.split("/").at(-1)! });
      await expect(file).toBeVisible();

      await watchLongTasks(page);
      await file.click();
      const preview = page.getByRole("region", { name: "Document preview" });
      const text = preview.locator("pre.document-reader-plain-text");
      await expect(text).toHaveText(/^x/);
      for (const share of [0.25, 0.5, 0.75, 1]) await scrollTextTo(page, share);
      await expect(text.getByText("the last line")).toBeVisible();
      const longest = await longestTask(page);
      test.info().annotations.push({ type: "longest task", description: `${Math.round(longest)} ms` });
      expect(longest).toBeLessThan(1000);
      // Only a few pieces are drawn, not the whole text.
      expect((await text.textContent())!.length).toBeLessThan(100_000);
    });
  }
});

test("a text longer than an element may be is shown in parts, each scrolled and keyed to its last line", async ({
  page,
  pageUrl,
  devserver,
  signedIn,
}) => {
  // 8,000,000 bytes: 4,000,000 lines, 80 million px at the reader's line height.
  const path = "workspace/four-million-lines.txt";
  const content = `${"x\n".repeat(3_999_999)}the last line`;
  expect((await devserver.post("/knowledge-events", { path, content })).status).toBe(201);
  await signedIn({ theme: "light" });
  await page.goto(`${pageUrl}/files`);
  const tree = page.getByRole("navigation", { name: "File areas" });
  await tree.getByRole("button", { name: "Workspace" }).click();
  const file = tree.getByRole("button", { name: "four-million-lines.txt" });
  await expect(file).toBeVisible();

  await watchLongTasks(page);
  await file.click();
  const preview = page.getByRole("region", { name: "Document preview" });
  const text = preview.locator("pre.document-reader-plain-text");
  const parts = preview.getByRole("navigation", { name: "Parts of the text" });
  await expect(parts).toContainText("Part 1 of 3: lines 1–1,400,000 of 4,000,000");
  const lastPiece = text.locator(".document-reader-plain-piece[data-index='27999']");

  // By scrolling: the end of each part shows its last piece, and the way on below it.
  const next = preview.getByRole("button", { name: "Next part" }).last();
  for (let part = 1; part < 3; part += 1) {
    await scrollTextTo(page, 1);
    await expect(lastPiece).toBeInViewport();
    await expect(next).toBeInViewport();
    await next.click();
    await expect(parts).toContainText(
      `Part ${part + 1} of 3: lines ${(part * 1_400_000 + 1).toLocaleString("en-US")}–`,
    );
    await expect(text).toHaveText(/^x/);
  }
  await expect(next).toHaveAttribute("aria-disabled", "true");
  await scrollTextTo(page, 1);
  await expect(text.getByText("the last line")).toBeInViewport();

  // By keys: back to the first part and on again from the keyboard, then End and Ctrl+End.
  await parts.getByRole("button", { name: "Previous part" }).focus();
  for (let part = 3; part > 1; part -= 1) await page.keyboard.press("Enter");
  await expect(parts).toContainText("Part 1 of 3");
  await expect(text.getByText("the last line")).toHaveCount(0);
  const nextAbove = parts.getByRole("button", { name: "Next part" });
  await page.keyboard.press("Tab");
  await expect(nextAbove).toBeFocused();
  for (let part = 1; part < 3; part += 1) await page.keyboard.press("Enter");
  await expect(parts).toContainText("Part 3 of 3: lines 2,800,001–4,000,000 of 4,000,000");
  await expect(nextAbove).toBeFocused();
  await page.keyboard.press("End");
  await expect(text.getByText("the last line")).toBeInViewport();
  await page.keyboard.press("Home");
  await expect(text.getByText("the last line")).not.toBeInViewport();
  await page.keyboard.press("Control+End");
  await expect(text.getByText("the last line")).toBeInViewport();
  await keepScreenshot(page, test.info(), "long-text-last-part", {});

  const longest = await longestTask(page);
  test.info().annotations.push({ type: "longest task", description: `${Math.round(longest)} ms` });
  expect(longest).toBeLessThan(1000);
});

test("a source link that does not open says so in a banner that is dismissed, or goes when the user moves on", async ({
  page,
  signedIn,
}) => {
  // The browser's opener fails as the desktop's does when no program takes the address.
  await page.addInitScript(() => {
    window.open = (url) => {
      throw new Error(`The system could not open ${String(url)}`);
    };
  });
  await signedIn({ theme: "light" });
  const box = page.getByLabel("Ask Korvane");
  await box.fill("What is on the roadmap?");
  await box.press("Enter");
  const answer = page.locator(".chat-message--assistant").last();
  await expect(answer.getByText(/Sources: 2 sources/)).toBeVisible({ timeout: 30_000 });

  const banner = page.locator(".open-failure-banner");
  const openWebSource = async () => {
    const sources = answer.locator(".sources-list");
    if (!(await sources.evaluate((details) => (details as HTMLDetailsElement).open))) {
      await sources.locator("summary").click();
    }
    await sources.getByRole("link", { name: /Public roadmap/ }).click();
    await expect(banner).toHaveText("The system could not open https://example.org/roadmap");
    await expect(page.locator(".chat-error")).toHaveCount(0);
  };

  await openWebSource();
  await banner.getByRole("button", { name: "Dismiss" }).click();
  await expect(banner).toHaveCount(0);

  await openWebSource();
  await page.getByRole("button", { name: "Show files" }).click();
  await expect(page.getByRole("navigation", { name: "File areas" })).toBeVisible();
  await expect(banner).toHaveCount(0);
  await page.goBack();

  await openWebSource();
  await page.getByRole("button", { name: "New chat in Conversations" }).click();
  await expect(page.locator(".chat-message--assistant")).toHaveCount(0);
  await expect(banner).toHaveCount(0);
});
