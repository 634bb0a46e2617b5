// Big folders, in Chromium against the devserver: a folder of 10,000 documents beside a floor of the
// same work at 100 documents, in alternated rounds. Prints one JSON line per case with the medians of
// both sizes and their ratio. In the file browser's tree ("tree"):
// - opening the folder in the tree, from the click on its row until its first file row is on screen
//   (one frame after it is in the document), and of that the time until the listing was answered;
// - scrolling the tree pane down the same distance at both sizes, one step a frame: the longest frame
//   and the 95th percentile of the frame intervals;
// - dragging through the whole tree pane, down in 60 frames and back in 60, as a scrollbar drag does: the
//   same figures and the time in all;
// - a knowledge event that changes one file of the folder: the tree rows React reconciled from the
//   event until the refreshed listing is in the tree (counted by a stand-in for React's developer
//   tools hook), and the time that took.
// In the reader's folder view beside the chat ("reader"), the folder opened from a wiki link of an answer:
// - opening it, from the click on the link until its first file row is on screen, and of that the time
//   until its listing was answered;
// - scrolling the reader's body as the tree's pane above;
// - a knowledge event that changes one file of the folder: the rows React reconciled from the event
//   until the page has committed it.
// The scripts that run in the page are shared with the desktop program's benchmark (bigFolders.ts).
// A list of 10,000 folders in the file browser ("folders") and of 10,000 users in the admin settings
// ("users"), beside 100: dragging through the whole list as above.
//   tsx e2e/bench/files.bench.ts   (KORVANE_WEB_DIST as for the page tests; KORVANE_BENCH_CASES
//   "tree,reader,folders,users" by default, KORVANE_BENCH_RUNS 5)
import { chromium, type Browser, type Page } from "playwright-core";
import { join } from "node:path";
import { startDevServer } from "../desktop/devserver";
import { repoRoot } from "../desktop/program";
import { servePage } from "../pageServer";
import {
  bigSize,
  fastFrameFigures,
  fastScrollFrames,
  fileName,
  floorSize,
  manyFolders,
  manyUsers,
  printListFigures,
  scriptAnswer,
  type ListFigures,
  folderName,
  frameFigures,
  openUntilShown,
  printReaderFigures,
  printTreeFigures,
  publishChange,
  rowCounter,
  scriptWikiAnswer,
  scrollFrames,
  seedFolders,
  socketFrameWatch,
  treeEntrySize,
  type Figures,
  type OpenTarget,
  type ReaderFigures,
} from "./bigFolders";

const webDist = process.env.KORVANE_WEB_DIST ?? join(repoRoot, "build/native/web-dist");
const runs = Number(process.env.KORVANE_BENCH_RUNS ?? 5);
const cases = new Set((process.env.KORVANE_BENCH_CASES ?? "tree,reader,folders,users").split(","));

async function signedIn(browser: Browser, pageUrl: string, serverUrl: string): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1200, height: 860 } });
  await context.addInitScript({ content: rowCounter });
  await context.addInitScript({ content: socketFrameWatch });
  const page = await context.newPage();
  await page.goto(pageUrl);
  await page.getByLabel("Korvane URL").fill(serverUrl);
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByLabel("Email").fill("demo@korvane.local");
  await page.getByLabel("Password").fill("demo-password");
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByLabel("Ask Korvane").waitFor();
  return page;
}

async function signedInFiles(browser: Browser, pageUrl: string, serverUrl: string): Promise<Page> {
  const page = await signedIn(browser, pageUrl, serverUrl);
  await page.goto(`${pageUrl}/files`);
  const tree = page.getByRole("navigation", { name: "File areas" });
  await tree.getByRole("button", { name: "Workspace" }).click();
  await tree.getByRole("button", { name: folderName(floorSize), exact: true }).waitFor();
  return page;
}

async function startCountingRows(page: Page) {
  await page.evaluate(() => {
    const rows = (window as unknown as { benchRows: { on: boolean; count: number; commits: number } }).benchRows;
    rows.count = 0;
    rows.commits = 0;
    rows.on = true;
  });
}

async function stopCountingRows(page: Page): Promise<number> {
  return page.evaluate(() => {
    const rows = (window as unknown as { benchRows: { on: boolean; count: number } }).benchRows;
    rows.on = false;
    return rows.count;
  });
}

async function measure(browser: Browser, pageUrl: string, serverUrl: string, size: number): Promise<Figures> {
  // Seeded afresh: the last run's change stays in the devserver, and the same change again would change nothing.
  await seedFolders(serverUrl);
  const page = await signedInFiles(browser, pageUrl, serverUrl);
  const { shown: openMs, answered: listingMs } = await page.evaluate(openUntilShown, {
    link: ".file-area-tree button",
    linkText: folderName(size),
    rows: ".file-area-tree button",
    first: fileName(size, 1),
    folder: folderName(size),
  } satisfies OpenTarget);

  const frames = await page.evaluate(scrollFrames, ".file-browser-tree");
  const fast = fastFrameFigures(await page.evaluate(fastScrollFrames, ".file-browser-tree"));
  await page.evaluate(() => {
    document.querySelector(".file-browser-tree")!.scrollTop = 0;
  });

  // One file of the folder changes: a longer text, so its entry's size changes.
  const path = `workspace/${folderName(size)}/${fileName(size, 5)}`;
  const newSize = Buffer.byteLength("# File 5, changed\n");
  await startCountingRows(page);
  const start = await page.evaluate(() => performance.now());
  await publishChange(serverUrl, path, "# File 5, changed\n");
  const end = await page
    .waitForFunction(
      `((size) => size === ${newSize} ? performance.now() : 0)((${treeEntrySize})(${JSON.stringify(path)}))`,
      null,
      { polling: "raf", timeout: 60_000 },
    )
    .then((handle) => handle.jsonValue() as Promise<number>);
  // The commit that showed it has run its hook; one frame more for any that follows it at once.
  return { ...(await finishFigures(page, openMs, listingMs, frames)), ...fast, eventMs: end - start };
}

// Waits one frame more for a commit that follows the counted one at once, stops counting and closes the page.
async function finishFigures(page: Page, openMs: number, listingMs: number, frames: number[]): Promise<ReaderFigures> {
  await page.evaluate(() => new Promise(requestAnimationFrame));
  const eventRows = await stopCountingRows(page);
  await page.context().close();
  return { openMs, listingMs, ...frameFigures(frames), eventRows };
}

// The folder opened in the reader beside the chat, from a wiki link in an answer that names it.
async function measureReader(
  browser: Browser,
  pageUrl: string,
  serverUrl: string,
  size: number,
): Promise<ReaderFigures> {
  const folder = `workspace/${folderName(size)}`;
  await seedFolders(serverUrl);
  await scriptWikiAnswer(serverUrl, folder);
  const page = await signedIn(browser, pageUrl, serverUrl);
  const box = page.getByLabel("Ask Korvane");
  await box.fill("Where are the files?");
  await box.press("Enter");
  await page.locator(".chat-message--assistant .wiki-link").last().waitFor({ timeout: 60_000 });
  const { shown: openMs, answered: listingMs } = await page.evaluate(openUntilShown, {
    link: ".chat-message--assistant .wiki-link",
    linkText: folder,
    rows: ".folder-explorer button",
    first: fileName(size, 1),
    folder: folderName(size),
  } satisfies OpenTarget);

  const frames = await page.evaluate(scrollFrames, ".document-reader-body");

  // One file of the folder changes; the view lists it by name only, so nothing it shows changes.
  const path = `${folder}/${fileName(size, 5)}`;
  await page.evaluate((watched) => {
    (window as unknown as { benchRows: { watch: string } }).benchRows.watch = watched;
  }, path);
  await startCountingRows(page);
  await publishChange(serverUrl, path, "# File 5, changed\n");
  // The first commit after the event reached the page is the one it caused.
  await page.waitForFunction(
    () => {
      const rows = (window as unknown as { benchRows: { arrivedAt?: number; lastCommitAt?: number } }).benchRows;
      return rows.arrivedAt !== undefined && rows.lastCommitAt !== undefined && rows.lastCommitAt > rows.arrivedAt;
    },
    null,
    { polling: "raf", timeout: 60_000 },
  );
  return finishFigures(page, openMs, listingMs, frames);
}

// A list of `size` folders in the file browser, or of `size` users in the admin settings, dragged through.
async function measureList(
  browser: Browser,
  pageUrl: string,
  serverUrl: string,
  list: "folders" | "users",
  size: number,
): Promise<ListFigures> {
  if (list === "folders") await scriptAnswer(serverUrl, "/v1/knowledge/folders", { folders: manyFolders(size) });
  else await scriptAnswer(serverUrl, "/v1/admin/users", manyUsers(size));
  const page = await signedIn(browser, pageUrl, serverUrl);
  let pane = ".file-browser-tree";
  if (list === "folders") {
    await page.goto(`${pageUrl}/files`);
    await page.getByRole("button", { name: "Folder 00001", exact: true }).waitFor();
  } else {
    await page.locator(".profile-trigger").click();
    await page.getByRole("menuitem", { name: "User management" }).click();
    await page.getByText("Person 00002", { exact: true }).waitFor();
    pane = ".settings-content";
  }
  const figures = fastFrameFigures(await page.evaluate(fastScrollFrames, pane));
  await page.context().close();
  await fetch(`${serverUrl}/__control/reset`, { method: "POST" });
  return figures;
}

const pageServer = await servePage(webDist);
const server = await startDevServer();
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: [
    "--no-sandbox",
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
  ],
});
try {
  const results: Record<number, Figures[]> = { [floorSize]: [], [bigSize]: [] };
  const readerResults: Record<number, ReaderFigures[]> = { [floorSize]: [], [bigSize]: [] };
  for (let run = 0; run < runs; run++) {
    for (const size of [floorSize, bigSize]) {
      if (cases.has("tree")) results[size]!.push(await measure(browser, pageServer.url, server.url, size));
      if (cases.has("reader"))
        readerResults[size]!.push(await measureReader(browser, pageServer.url, server.url, size));
    }
  }
  const lists = { folders: { [floorSize]: [], [bigSize]: [] }, users: { [floorSize]: [], [bigSize]: [] } } as Record<
    "folders" | "users",
    Record<number, ListFigures[]>
  >;
  for (let run = 0; run < runs; run++)
    for (const list of ["folders", "users"] as const)
      for (const size of [floorSize, bigSize])
        if (cases.has(list))
          lists[list][size]!.push(await measureList(browser, pageServer.url, server.url, list, size));
  printTreeFigures(results);
  printReaderFigures(readerResults);
  printListFigures(lists.folders, "the folder list");
  printListFigures(lists.users, "the users list");
} finally {
  await browser.close();
  server.stop();
  pageServer.close();
}
