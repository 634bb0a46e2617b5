// Big folders, in Chromium against the devserver: a folder of 10,000 documents beside a floor of the
// same work at 100 documents, in alternated rounds. Prints one JSON line per case with the medians of
// both sizes and their ratio. In the file browser's tree ("tree"):
// - opening the folder in the tree, from the click on its row until its first file row is on screen
//   (one frame after it is in the document), and of that the time until the listing was answered;
// - scrolling the tree pane down the same distance at both sizes, one step a frame: the longest frame
//   and the 95th percentile of the frame intervals;
// - a knowledge event that changes one file of the folder: the tree rows React reconciled from the
//   event until the refreshed listing is in the tree (counted by a stand-in for React's developer
//   tools hook), and the time that took.
// In the reader's folder view beside the chat ("reader"), the folder opened from a wiki link of an answer:
// - opening it, from the click on the link until its first file row is on screen, and of that the time
//   until its listing was answered;
// - scrolling the reader's body as the tree's pane above;
// - a knowledge event that changes one file of the folder: the rows React reconciled from the event
//   until the page has committed it.
// Scripts that run in the page are given as text: the loader would wrap named functions in a helper
// the page does not have.
//   tsx e2e/bench/files.bench.ts   (KORVANE_WEB_DIST as for the page tests; KORVANE_BENCH_CASES
//   "tree,reader" by default, KORVANE_BENCH_RUNS 5)
import { chromium, type Browser, type Page } from "playwright-core";
import { join } from "node:path";
import { startDevServer } from "../desktop/devserver";
import { repoRoot } from "../desktop/program";
import { servePage } from "../pageServer";

const webDist = process.env.KORVANE_WEB_DIST ?? join(repoRoot, "build/native/web-dist");
const runs = Number(process.env.KORVANE_BENCH_RUNS ?? 5);
const cases = new Set((process.env.KORVANE_BENCH_CASES ?? "tree,reader").split(","));
const floorSize = 100;
const bigSize = 10_000;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return +sorted[Math.floor(sorted.length / 2)]!.toFixed(1);
}

// Counts, while `window.benchRows.on` is set, the commits and the <li> rows of the file tree or the
// reader's folder view that each commit reconciled: mounted, or given new props. A subtree whose
// children React did not visit is skipped, as the developer tools do.
const rowCounter = `
window.benchRows = { on: false, count: 0, commits: 0 };
window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
  supportsFiber: true,
  renderers: new Map(),
  inject: function () { return 1; },
  checkDCE: function () {},
  onCommitFiberUnmount: function () {},
  onPostCommitFiberRoot: function () {},
  onCommitFiberRoot: function (id, root) {
    var rows = window.benchRows;
    if (!rows.on) return;
    rows.commits += 1;
    rows.lastCommitAt = performance.now();
    var isRow = function (fiber) {
      return fiber.tag === 5 && fiber.type === "li" && fiber.stateNode && fiber.stateNode.closest(".file-area-tree, .folder-explorer");
    };
    var mounted = function (fiber) {
      for (var node = fiber; node; node = node.sibling) {
        if (isRow(node)) rows.count += 1;
        if (node.child) mounted(node.child);
      }
    };
    var visit = function (next) {
      var prev = next.alternate;
      if (!prev) {
        if (isRow(next)) rows.count += 1;
        if (next.child) mounted(next.child);
        return;
      }
      if (isRow(next) && (prev.memoizedProps !== next.memoizedProps || prev.ref !== next.ref)) rows.count += 1;
      if (next.child === prev.child) return;
      for (var child = next.child; child; child = child.sibling) visit(child);
    };
    visit(root.current);
  },
};
`;

// Notes when a socket frame naming `window.benchRows.watch` arrives, before the page's own listeners
// hear of it (they are added after the socket is made).
const frameWatch = `
var NativeSocket = window.WebSocket;
window.WebSocket = class extends NativeSocket {
  constructor(url, protocols) {
    super(url, protocols);
    this.addEventListener("message", function (event) {
      var rows = window.benchRows;
      if (rows.watch && typeof event.data === "string" && event.data.indexOf(rows.watch) >= 0)
        rows.arrivedAt = performance.now();
    });
  }
};
`;

// The size the tree holds for the entry at `path`: read from the props of the React components of the
// committed tree (found from the root: a node's own fiber reference may be the stale twin), whichever
// shape they have (one entry, or a level's entries).
const treeEntrySize = `(path) => {
  var container = document.getElementById("root");
  var key = Object.keys(container).find((name) => name.startsWith("__reactContainer$"));
  var stack = [container[key].stateNode.current];
  while (stack.length > 0) {
    var fiber = stack.pop();
    var props = fiber.memoizedProps || {};
    if (props.node && props.node.path === path) return props.node.size_bytes;
    if (Array.isArray(props.nodes)) {
      var entry = props.nodes.find((node) => node.path === path);
      if (entry) return entry.size_bytes;
    }
    for (var child = fiber.child; child; child = child.sibling) stack.push(child);
  }
  return null;
}`;

async function signedIn(browser: Browser, pageUrl: string, serverUrl: string): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1200, height: 860 } });
  await context.addInitScript({ content: rowCounter });
  await context.addInitScript({ content: frameWatch });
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

const folderName = (size: number) => `big-${size}`;
const fileName = (size: number, index: number) => `file-${String(index).padStart(String(size).length, "0")}.md`;

type Figures = {
  openMs: number;
  listingMs: number;
  longestFrameMs: number;
  p95FrameMs: number;
  eventRows: number;
  eventMs: number;
};

// Scrolls the pane down the same distance at both sizes, one step a frame: a quick wheel scroll of
// 1,800 px a second. Answers the frame intervals.
async function scrollFrames(page: Page, paneSelector: string): Promise<number[]> {
  return page.evaluate(async (selector) => {
    const pane = document.querySelector<HTMLElement>(selector);
    if (!pane) throw new Error(`no pane ${selector}`);
    const steps = 120;
    const step = 30;
    const intervals: number[] = [];
    let last = await new Promise<number>(requestAnimationFrame);
    for (let index = 0; index < steps; index++) {
      pane.scrollTop += step;
      const now = await new Promise<number>(requestAnimationFrame);
      intervals.push(now - last);
      last = now;
    }
    // Back at the top, and the rows drawn there, before the next case counts rows.
    pane.scrollTop = 0;
    await new Promise(requestAnimationFrame);
    await new Promise(requestAnimationFrame);
    return intervals;
  }, paneSelector);
}

// Clicks the element of `link` whose text is `linkText` and waits until a row of `rows` shows `first`
// (one frame after it is in the document). Answers that time and of it the time until the folder's
// listing was answered.
async function openUntilShown(
  page: Page,
  target: { link: string; linkText: string; rows: string; first: string; folder: string },
): Promise<{ shown: number; answered: number }> {
  return page.evaluate(async ({ link, linkText, rows, first, folder }) => {
    const element = [...document.querySelectorAll<HTMLElement>(link)].find((each) => each.textContent === linkText);
    if (!element) throw new Error(`no ${link} ${linkText}`);
    const start = performance.now();
    element.click();
    for (;;) {
      await new Promise(requestAnimationFrame);
      if ([...document.querySelectorAll(rows)].some((row) => row.textContent === first)) break;
      if (performance.now() - start > 60_000) throw new Error("the folder was not shown within 60 s");
    }
    await new Promise(requestAnimationFrame);
    const shown = performance.now() - start;
    const listing = performance
      .getEntriesByType("resource")
      .filter((entry) => entry.name.includes(`path=${encodeURIComponent(`workspace/${folder}`)}&`))
      .at(-1) as PerformanceResourceTiming | undefined;
    return { shown, answered: listing ? listing.responseEnd - start : NaN };
  }, target);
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

async function publishChange(serverUrl: string, path: string, content: string) {
  const published = await fetch(`${serverUrl}/__control/knowledge-events`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ path, content }),
  });
  if (!published.ok) throw new Error(`publishing the change: ${published.status} ${await published.text()}`);
}

async function measure(browser: Browser, pageUrl: string, serverUrl: string, size: number): Promise<Figures> {
  const page = await signedInFiles(browser, pageUrl, serverUrl);
  const { shown: openMs, answered: listingMs } = await openUntilShown(page, {
    link: ".file-area-tree button",
    linkText: folderName(size),
    rows: ".file-area-tree button",
    first: fileName(size, 1),
    folder: folderName(size),
  });

  const frames = await scrollFrames(page, ".file-browser-tree");
  const sortedFrames = [...frames].sort((a, b) => a - b);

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
  return { ...(await finishFigures(page, openMs, listingMs, sortedFrames)), eventMs: end - start };
}

type ReaderFigures = Omit<Figures, "eventMs">;

// Waits one frame more for a commit that follows the counted one at once, stops counting and closes the page.
async function finishFigures(
  page: Page,
  openMs: number,
  listingMs: number,
  sortedFrames: number[],
): Promise<ReaderFigures> {
  await page.evaluate(() => new Promise(requestAnimationFrame));
  const eventRows = await stopCountingRows(page);
  await page.context().close();
  return {
    openMs,
    listingMs,
    longestFrameMs: sortedFrames.at(-1)!,
    p95FrameMs: sortedFrames[Math.floor(sortedFrames.length * 0.95)]!,
    eventRows,
  };
}

// The folder opened in the reader beside the chat, from a wiki link in an answer that names it.
async function measureReader(
  browser: Browser,
  pageUrl: string,
  serverUrl: string,
  size: number,
): Promise<ReaderFigures> {
  const folder = `workspace/${folderName(size)}`;
  const scripted = await fetch(`${serverUrl}/__control/chat-script`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ answer: `The folder: [[${folder}]]` }),
  });
  if (!scripted.ok) throw new Error(`scripting the answer: ${scripted.status} ${await scripted.text()}`);
  const page = await signedIn(browser, pageUrl, serverUrl);
  const box = page.getByLabel("Ask Korvane");
  await box.fill("Where are the files?");
  await box.press("Enter");
  await page.locator(".chat-message--assistant .wiki-link").last().waitFor({ timeout: 60_000 });
  const { shown: openMs, answered: listingMs } = await openUntilShown(page, {
    link: ".chat-message--assistant .wiki-link",
    linkText: folder,
    rows: ".folder-explorer button",
    first: fileName(size, 1),
    folder: folderName(size),
  });

  const frames = await scrollFrames(page, ".document-reader-body");
  const sortedFrames = [...frames].sort((a, b) => a - b);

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
  return finishFigures(page, openMs, listingMs, sortedFrames);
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
  for (const size of [floorSize, bigSize]) {
    const seeded = await fetch(`${server.url}/__control/knowledge-folder`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ path: `workspace/${folderName(size)}`, fileCount: size }),
    });
    if (!seeded.ok) throw new Error(`seeding the folder: ${seeded.status} ${await seeded.text()}`);
  }
  const results: Record<number, Figures[]> = { [floorSize]: [], [bigSize]: [] };
  const readerResults: Record<number, ReaderFigures[]> = { [floorSize]: [], [bigSize]: [] };
  for (let run = 0; run < runs; run++) {
    for (const size of [floorSize, bigSize]) {
      if (cases.has("tree")) results[size]!.push(await measure(browser, pageServer.url, server.url, size));
      if (cases.has("reader"))
        readerResults[size]!.push(await measureReader(browser, pageServer.url, server.url, size));
    }
  }
  const line = <T extends object>(all: Record<number, T[]>, name: string, key: keyof T) => {
    if (all[floorSize]!.length === 0) return;
    const floor = median(all[floorSize]!.map((figures) => figures[key] as number));
    const big = median(all[bigSize]!.map((figures) => figures[key] as number));
    console.log(
      JSON.stringify({
        case: name,
        runs,
        [`floor_${floorSize}_files`]: floor,
        [`big_${bigSize}_files`]: big,
        ratio: floor === 0 ? null : +(big / floor).toFixed(2),
      }),
    );
  };
  line(results, "open the folder in the tree (ms)", "openMs");
  line(results, "open the folder: its listing answered, of that (ms)", "listingMs");
  line(results, "scroll the tree: longest frame (ms)", "longestFrameMs");
  line(results, "scroll the tree: 95th percentile frame (ms)", "p95FrameMs");
  line(results, "one file changed: tree rows rendered again", "eventRows");
  line(results, "one file changed: until the tree holds it (ms)", "eventMs");
  line(readerResults, "open the folder in the reader (ms)", "openMs");
  line(readerResults, "open the folder in the reader: its listing answered, of that (ms)", "listingMs");
  line(readerResults, "scroll the reader's folder view: longest frame (ms)", "longestFrameMs");
  line(readerResults, "scroll the reader's folder view: 95th percentile frame (ms)", "p95FrameMs");
  line(readerResults, "one file changed: folder view rows rendered again", "eventRows");
} finally {
  await browser.close();
  server.stop();
  pageServer.close();
}
