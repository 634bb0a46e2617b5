// The keyboard focus is visible on every element the keys reach, in both themes: each element is reached by
// key presses, its drawn outline and shadow are read while it has the focus and again once the focus has moved
// on, and the mark must differ, read at 3 : 1 or more against what lies under it, and not be cut off by a
// scrolling box around the element.
import type { Locator, Page } from "@playwright/test";
import { asExpression, markFaults, measureFocused, measureLastFocused, type FocusMark } from "../focusMark";
import { expect, keepScreenshot, test, themes } from "../fixtures";

// Each scenario walks a whole screen by the keyboard: a few seconds on a quiet machine, far more on a loaded one.
test.describe.configure({ timeout: 180_000 });

const focusedMark = (page: Page) => page.evaluate<FocusMark | null>(asExpression(measureFocused));
const lastFocusedMark = (page: Page) => page.evaluate<FocusMark | null>(asExpression(measureLastFocused));

// Presses `key` up to `steps` times, checking the mark of each element it reaches (and of `from`, the element
// the walk starts on); stops early once the focus comes back to the first element. Gives the faults and the
// names of the elements reached.
async function walk(
  page: Page,
  key: string,
  steps: number,
  from: FocusMark | null = null,
): Promise<{ faults: string[]; reached: string[] }> {
  const found: string[] = [];
  const reached: string[] = from ? [from.name] : [];
  let previous = from;
  for (let step = 0; step < steps; step += 1) {
    await page.keyboard.press(key);
    // The element left behind now shows its unfocused look.
    if (previous) found.push(...markFaults(previous, await lastFocusedMark(page)));
    const mark = await focusedMark(page);
    if (!mark) {
      previous = null;
      continue;
    }
    if (reached[0] === mark.name && step > 0) {
      previous = null;
      break;
    }
    reached.push(mark.name);
    previous = mark;
  }
  if (previous) found.push(...markFaults(previous, null));
  return { faults: found, reached };
}

// Opens a menu from its button by the key the button answers to and walks its items by the arrow keys; the
// menu closes by Escape.
async function walkMenu(page: Page, opener: Locator, openKey: string) {
  await opener.focus();
  await page.keyboard.press(openKey);
  await expect(page.getByRole("menu")).toBeVisible();
  const first = await focusedMark(page);
  expect(first?.name, "the menu put the focus on its first item").toMatch(/^button\[menuitem\]/);
  // The arrow keys go round: the walk ends back on the first item.
  const { faults: found } = await walk(page, "ArrowDown", 20, first);
  await page.keyboard.press("Escape");
  await expect(page.getByRole("menu")).toHaveCount(0);
  return found;
}

for (const theme of themes) {
  test.describe(`${theme} theme`, () => {
    test.use({ viewport: { width: 1200, height: 860 } });

    test("the chat screen: sidebar, rail, conversation rows and the composer", async ({ page, signedIn }) => {
      await signedIn({ theme });
      // The conversations outside any project show as rows once their section is open.
      await page.locator(".conversation-sidebar").getByRole("button", { name: "Conversations", exact: true }).click();
      await page.getByLabel("Ask Korvane").focus();
      const { faults: found, reached } = await walk(page, "Tab", 80);
      expect(reached).toEqual(
        expect.arrayContaining([
          expect.stringContaining("Ask Korvane"),
          expect.stringContaining("Open Sales dashboard"),
          expect.stringContaining("Welcome to Korvane"),
          expect.stringContaining("Options for Planning"),
        ]),
      );
      expect(found).toEqual([]);
    });

    // Chromium counts a script's focus after a key press as a keyboard's, so these walks pass without the
    // menu items' `:focus` rule; only the desktop walk (e2e/desktop/focus-mark.test.ts) misses that rule.
    test("the menus: profile, project, folder and rail", async ({ page, pageUrl, signedIn }, testInfo) => {
      await signedIn({ theme });
      const found: string[] = [];
      found.push(...(await walkMenu(page, page.locator(".profile-trigger"), "Enter")));
      const sidebar = page.locator(".conversation-sidebar");
      found.push(...(await walkMenu(page, sidebar.getByRole("button", { name: "Options for Planning" }), "Enter")));
      found.push(...(await walkMenu(page, page.getByRole("button", { name: "Open Sales dashboard" }), "Shift+F10")));
      await page.locator(".profile-trigger").focus();
      await page.keyboard.press("Enter");
      await keepScreenshot(page, testInfo, `focus-profile-menu-${theme}`, { fullPage: false });
      await page.keyboard.press("Escape");

      await page.goto(`${pageUrl}/files`);
      const tree = page.getByRole("navigation", { name: "File areas" });
      found.push(...(await walkMenu(page, tree.getByRole("button", { name: "Strategy folder menu" }), "Enter")));
      expect(found).toEqual([]);
    });

    test("a PDF draft's preview frame, the log-out question and the diagram viewer", async ({
      page,
      pageUrl,
      signedIn,
    }) => {
      await signedIn({ theme });
      const found: string[] = [];
      // The frame holds the focus in its own document: the frame itself is marked.
      const sidebar = page.locator(".conversation-sidebar");
      await sidebar.getByRole("button", { name: "Planning", exact: true }).click();
      await sidebar.getByRole("button", { name: /^Q3 planning/ }).click();
      await page.getByRole("button", { name: "Generate PDF" }).focus();
      const frame = await walk(page, "Shift+Tab", 2);
      expect(frame.reached[0]).toMatch(/^iframe /);
      found.push(...frame.faults);

      // The question's Cancel takes the focus as the dialog opens from the menu by keys.
      await page.locator(".profile-trigger").focus();
      await page.keyboard.press("Enter");
      await page.keyboard.press("End");
      await page.keyboard.press("Enter");
      await expect(page.getByRole("dialog", { name: "Confirm log out" })).toBeVisible();
      const cancel = await focusedMark(page);
      expect(cancel?.name).toBe('button "Cancel"');
      found.push(...(await walk(page, "Tab", 1, cancel)).faults);
      await page.keyboard.press("Escape");

      // The viewer gives its close button the focus, and Tab goes round to its first control.
      await page.goto(`${pageUrl}/files`);
      const tree = page.getByRole("navigation", { name: "File areas" });
      await tree.getByRole("button", { name: "Workspace", exact: true }).click();
      await tree.getByRole("button", { name: "Roadmap.md" }).click();
      await page.getByLabel("Document preview").getByRole("button", { name: "Expand Mermaid diagram" }).click();
      await expect(page.getByRole("dialog", { name: "Expanded Mermaid diagram" })).toBeVisible();
      const close = await focusedMark(page);
      expect(close?.name).toBe('button "Close expanded diagram"');
      const viewer = await walk(page, "Tab", 1, close);
      expect(viewer.reached).toEqual([close!.name, 'button "Zoom out"']);
      found.push(...viewer.faults);
      expect(found).toEqual([]);
    });

    test("the files screen: the tree of file areas and its rows", async ({ page, pageUrl, signedIn }) => {
      await signedIn({ theme });
      await page.goto(`${pageUrl}/files`);
      const tree = page.getByRole("navigation", { name: "File areas" });
      await expect(tree).toBeVisible();
      await tree.getByRole("button").first().focus();
      const { faults: found, reached } = await walk(page, "Tab", 60);
      expect(reached.length).toBeGreaterThan(3);
      expect(found).toEqual([]);
    });

    test("the settings dialog: its sections, tabs, cards and buttons", async ({ page, signedIn }) => {
      await signedIn({ theme });
      await page.locator(".profile-trigger").focus();
      await page.keyboard.press("Enter");
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("Enter");
      const dialog = page.getByRole("dialog", { name: "Settings" });
      await expect(dialog.getByLabel("Name")).toHaveValue("Demo User");
      const found: string[] = [];
      found.push(...(await walk(page, "Tab", 30)).faults);
      const nav = dialog.getByRole("navigation", { name: "Settings sections" });
      for (const section of [/Connections/, /Apps/, /Chat/]) {
        await nav.getByRole("button", { name: section }).focus();
        await page.keyboard.press("Enter");
        found.push(...(await walk(page, "Tab", 40)).faults);
      }
      expect(found).toEqual([]);
    });
  });
}
