import { expect, test } from "../fixtures";
import { jumpHalfway, scrollOnceDrawn } from "../windowJump";

test.describe.configure({ timeout: 120_000 });

const manyFolders = Array.from({ length: 10_000 }, (_, index) => {
  const number = String(index + 1).padStart(5, "0");
  return {
    id: `folder_${number}`,
    name: `Folder ${number}`,
    code: `folder-${number}`,
    path: `folder-${number}`,
    role: index % 2 === 0 ? "admin" : "reader",
    status: "active",
    korvaneProjectId: null,
    korvaneStoragePrefix: `folders/folder-${number}/`,
    trashedAt: null,
    purgeAfter: null,
    members: [],
  };
});

test("a list of ten thousand folders draws a window of rows, and a folder far down is reached by scrolling and by the keyboard", async ({
  page,
  pageUrl,
  signedIn,
  devserver,
}) => {
  await page.setViewportSize({ width: 1200, height: 800 });
  await devserver.post("scripts", {
    method: "GET",
    path: "/v1/knowledge/folders",
    json: { folders: manyFolders },
    sticky: true,
  });
  await signedIn();
  await page.goto(`${pageUrl}/files`);
  const tree = page.getByRole("navigation", { name: "File areas" });
  const rows = tree.locator(".file-area-folder");
  await expect(tree.getByRole("button", { name: "Folder 00001", exact: true })).toBeVisible();
  expect(await rows.count()).toBeLessThan(100);

  // Scrolls the pane that holds the tree to its start or its end; at the end, says whether the last folder
  // shows there. Rows measured as they are drawn change the list's height under the scroll, so the end is
  // taken again until it does.
  const scrollTree = (end: boolean) =>
    tree.evaluate((element, end) => {
      let pane = element.parentElement;
      while (pane && !(pane.scrollHeight > pane.clientHeight + 1 && getComputedStyle(pane).overflowY !== "visible"))
        pane = pane.parentElement;
      if (!pane) throw new Error("nothing scrolls the tree");
      pane.scrollTop = end ? pane.scrollHeight : 0;
      const last = [...element.querySelectorAll(".file-area-row")].find((row) => row.textContent === "Folder 10000");
      return !!last && last.getBoundingClientRect().bottom <= pane.getBoundingClientRect().bottom + 1;
    }, end);
  await expect.poll(() => scrollTree(true)).toBe(true);
  const last = tree.getByRole("button", { name: "Folder 10000", exact: true });
  await expect(last).toBeInViewport();
  expect(await rows.count()).toBeLessThan(100);
  await expect(tree.getByRole("button", { name: "Folder 00001", exact: true })).toHaveCount(0);
  await last.click();
  await expect(last).toHaveAttribute("aria-expanded", "true");

  // A jump into rows never drawn (a drag of the scrollbar) shows the rows there and leaves the scroll where it
  // was put: rows placed at a height other than theirs would move it as they are measured.
  await scrollTree(false);
  await expect(tree.getByRole("button", { name: "Folder 00001", exact: true })).toBeVisible();
  const pane = page.locator(".file-browser-tree");
  const asked = await pane.evaluate(jumpHalfway);
  await expect.poll(() => pane.evaluate(scrollOnceDrawn, ".file-area-tree li[data-index]")).not.toBeNull();
  expect(await pane.evaluate(scrollOnceDrawn, ".file-area-tree li[data-index]")).toBeCloseTo(asked, 0);

  // Back at the top, Tab walks down the rows past the first screenful; the focused row is always in view.
  await scrollTree(false);
  await tree.getByRole("button", { name: "Skills", exact: true }).focus();
  for (let step = 0; step < 120; step += 1) await page.keyboard.press("Tab");
  const focused = page.locator(":focus");
  await expect(focused).toBeInViewport();
  const name = await focused.evaluate((element) => element.closest(".file-area-folder")?.textContent ?? "");
  expect(name).toMatch(/^Folder \d{5}$/);
  expect(Number(name.slice("Folder ".length))).toBeGreaterThan(30);
});
