// The shared halves of the big-folder benchmarks, in Chromium (bench/files.bench.ts) and in the desktop
// program (desktop/files.bench.ts): the folders the devserver is seeded with, the scripts that run in the
// page and the summary lines. The page-side functions run from their source text: none names an inner
// function, which the loader would wrap in a helper the page does not have.

export const floorSize = 100;
export const bigSize = 10_000;

export const folderName = (size: number) => `big-${size}`;
export const fileName = (size: number, index: number) => `file-${String(index).padStart(String(size).length, "0")}.md`;

export type Figures = {
  openMs: number;
  listingMs: number;
  longestFrameMs: number;
  p95FrameMs: number;
  fastLongestFrameMs: number;
  fastP95FrameMs: number;
  fastTotalMs: number;
  eventRows: number;
  eventMs: number;
};

export type ReaderFigures = Omit<Figures, "eventMs" | "fastLongestFrameMs" | "fastP95FrameMs" | "fastTotalMs">;

// Counts, for one commit of `root` while `window.benchRows.on` is set, the <li> rows of the file tree or
// the reader's folder view that it reconciled: mounted, or given new props. A subtree whose children React
// did not visit is skipped, as the developer tools do.
const countCommit = `function (root) {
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
}`;

// The row count through a stand-in for React's developer tools hook: run before the page's scripts.
export const rowCounter = `(() => {
  window.benchRows = { on: false, count: 0, commits: 0 };
  var count = ${countCommit};
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject: function () { return 1; },
    checkDCE: function () {},
    onCommitFiberUnmount: function () {},
    onPostCommitFiberRoot: function () {},
    onCommitFiberRoot: function (id, root) { count(root); },
  };
})()`;

// The same count in a page whose React already runs: its root's `current`, which React sets to the
// finished tree once a commit (once its DOM is in place), becomes an accessor that counts each tree set.
export const rowCounterOnRoot = `(() => {
  window.benchRows = { on: false, count: 0, commits: 0 };
  var count = ${countCommit};
  var container = document.getElementById("root");
  var key = Object.keys(container).find((name) => name.startsWith("__reactContainer$"));
  var root = container[key].stateNode;
  var current = root.current;
  Object.defineProperty(root, "current", {
    configurable: true,
    enumerable: true,
    get: function () { return current; },
    set: function (fiber) {
      current = fiber;
      try { count(root); } catch (error) { window.benchRows.failed = String(error); }
    },
  });
})()`;

// Notes when a socket frame naming `window.benchRows.watch` arrives, before the page's own listeners
// hear of it: run before the page makes its sockets (they add theirs after).
export const socketFrameWatch = `(() => {
  var NativeSocket = window.WebSocket;
  window.WebSocket = class extends NativeSocket {
    constructor(url, protocols) {
      super(url, protocols);
      this.addEventListener("message", function (event) {
        var rows = window.benchRows;
        if (rows && rows.watch && typeof event.data === "string" && event.data.indexOf(rows.watch) >= 0)
          rows.arrivedAt = performance.now();
      });
    }
  };
})()`;

// The size the tree holds for the entry at `path`: read from the props of the React components of the
// committed tree (found from the root: a node's own fiber reference may be the stale twin), whichever
// shape they have (one entry, or a level's entries).
export const treeEntrySize = `(path) => {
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

// Scrolls the pane down the same distance at both sizes, one step a frame: a quick wheel scroll of
// 1,800 px a second. Answers the frame intervals.
export const scrollFrames = async (selector: string): Promise<number[]> => {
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
};

// Drags through the whole pane as a scrollbar drag does, down in 60 frames and back up in 60: at 10,000 rows
// each frame's rows are ones not drawn the frame before. Answers the frame intervals.
export const fastScrollFrames = async (selector: string): Promise<number[]> => {
  const pane = document.querySelector<HTMLElement>(selector);
  if (!pane) throw new Error(`no pane ${selector}`);
  const steps = 60;
  const end = pane.scrollHeight - pane.clientHeight;
  const intervals: number[] = [];
  let last = await new Promise<number>(requestAnimationFrame);
  for (let index = 1; index <= 2 * steps; index++) {
    pane.scrollTop = (end * (index <= steps ? index : 2 * steps - index)) / steps;
    const now = await new Promise<number>(requestAnimationFrame);
    intervals.push(now - last);
    last = now;
  }
  await new Promise(requestAnimationFrame);
  return intervals;
};

export type OpenTarget = { link: string; linkText: string; rows: string; first: string; folder: string };

// Clicks the element of `link` whose text is `linkText` and waits until a row of `rows` shows `first`
// (one frame after it is in the document). Answers that time, of it the time until the folder's listing
// was answered (where the page fetched it itself) and the click's time since the epoch.
export const openUntilShown = async ({
  link,
  linkText,
  rows,
  first,
  folder,
}: OpenTarget): Promise<{ shown: number; answered: number; clickedAt: number }> => {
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
  return { shown, answered: listing ? listing.responseEnd - start : NaN, clickedAt: performance.timeOrigin + start };
};

async function control(serverUrl: string, path: string, body: unknown, what: string): Promise<void> {
  const answer = await fetch(`${serverUrl}/__control/${path}`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(body),
  });
  if (!answer.ok) throw new Error(`${what}: ${answer.status} ${await answer.text()}`);
}

// The two folders, beside each other in the workspace.
export async function seedFolders(serverUrl: string): Promise<void> {
  for (const size of [floorSize, bigSize])
    await control(
      serverUrl,
      "knowledge-folder",
      { path: `workspace/${folderName(size)}`, fileCount: size },
      "seeding the folder",
    );
}

// The next chat answer names the folder in a wiki link.
export function scriptWikiAnswer(serverUrl: string, folder: string): Promise<void> {
  return control(serverUrl, "chat-script", { answer: `The folder: [[${folder}]]` }, "scripting the answer");
}

// A knowledge event: the document at `path` now holds `content`.
export function publishChange(serverUrl: string, path: string, content: string): Promise<void> {
  return control(serverUrl, "knowledge-events", { path, content }, "publishing the change");
}

export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return +sorted[Math.floor(sorted.length / 2)]!.toFixed(1);
}

// The longest frame and the 95th percentile of the frame intervals.
export function frameFigures(frames: number[]): { longestFrameMs: number; p95FrameMs: number } {
  const sorted = [...frames].sort((a, b) => a - b);
  return { longestFrameMs: sorted.at(-1)!, p95FrameMs: sorted[Math.floor(sorted.length * 0.95)]! };
}

// The same of a fast scroll, and the time it took in all.
export function fastFrameFigures(
  frames: number[],
): Pick<Figures, "fastLongestFrameMs" | "fastP95FrameMs" | "fastTotalMs"> {
  const { longestFrameMs, p95FrameMs } = frameFigures(frames);
  return {
    fastLongestFrameMs: longestFrameMs,
    fastP95FrameMs: p95FrameMs,
    fastTotalMs: frames.reduce((sum, frame) => sum + frame, 0),
  };
}

// Prints the line of one figure: its medians at both sizes and their ratio.
function printFigure<T extends object>(all: Record<number, T[]>, name: string, key: keyof T): void {
  if (all[floorSize]!.length === 0) return;
  const floor = median(all[floorSize]!.map((figures) => figures[key] as number));
  const big = median(all[bigSize]!.map((figures) => figures[key] as number));
  console.log(
    JSON.stringify({
      case: name,
      runs: all[floorSize]!.length,
      [`floor_${floorSize}_files`]: floor,
      [`big_${bigSize}_files`]: big,
      ratio: floor === 0 ? null : +(big / floor).toFixed(2),
    }),
  );
}

// The lines of the tree's figures, then the reader's; `where` leads each case's name.
export function printTreeFigures(results: Record<number, Figures[]>, where = ""): void {
  printFigure(results, `${where}open the folder in the tree (ms)`, "openMs");
  printFigure(results, `${where}open the folder: its listing answered, of that (ms)`, "listingMs");
  printFigure(results, `${where}scroll the tree: longest frame (ms)`, "longestFrameMs");
  printFigure(results, `${where}scroll the tree: 95th percentile frame (ms)`, "p95FrameMs");
  printFigure(results, `${where}drag through the tree: longest frame (ms)`, "fastLongestFrameMs");
  printFigure(results, `${where}drag through the tree: 95th percentile frame (ms)`, "fastP95FrameMs");
  printFigure(results, `${where}drag through the tree: in all (ms)`, "fastTotalMs");
  printFigure(results, `${where}one file changed: tree rows rendered again`, "eventRows");
  printFigure(results, `${where}one file changed: until the tree holds it (ms)`, "eventMs");
}

export function printReaderFigures(results: Record<number, ReaderFigures[]>, where = ""): void {
  printFigure(results, `${where}open the folder in the reader (ms)`, "openMs");
  printFigure(results, `${where}open the folder in the reader: its listing answered, of that (ms)`, "listingMs");
  printFigure(results, `${where}scroll the reader's folder view: longest frame (ms)`, "longestFrameMs");
  printFigure(results, `${where}scroll the reader's folder view: 95th percentile frame (ms)`, "p95FrameMs");
  printFigure(results, `${where}one file changed: folder view rows rendered again`, "eventRows");
}

export type ListFigures = Pick<Figures, "fastLongestFrameMs" | "fastP95FrameMs" | "fastTotalMs">;

// The lines of a long list's drag, `list` naming it.
export function printListFigures(results: Record<number, ListFigures[]>, list: string, where = ""): void {
  printFigure(results, `${where}drag through ${list}: longest frame (ms)`, "fastLongestFrameMs");
  printFigure(results, `${where}drag through ${list}: 95th percentile frame (ms)`, "fastP95FrameMs");
  printFigure(results, `${where}drag through ${list}: in all (ms)`, "fastTotalMs");
}

// The folder list and the admin users list, as the service answers them: `count` of each.
export function manyFolders(count: number) {
  return Array.from({ length: count }, (_, index) => {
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
}

export function manyUsers(count: number) {
  return Array.from({ length: count }, (_, index) => {
    const number = String(index + 1).padStart(5, "0");
    return {
      id: index === 0 ? "user_demo" : `user_${number}`,
      email: index === 0 ? "demo@korvane.local" : `person-${number}@korvane.local`,
      full_name: index === 0 ? "Demo User" : `Person ${number}`,
      role: index % 3 === 0 ? "admin" : "member",
      is_active: true,
      joined_at: "2026-01-05T09:00:00Z",
      last_active_at: null,
      invited_by: null,
      can_manage: index !== 0,
    };
  });
}

// The service answers `path` with `json` until it is reset.
export function scriptAnswer(serverUrl: string, path: string, json: unknown): Promise<void> {
  return control(serverUrl, "scripts", { method: "GET", path, json, sticky: true }, "scripting the answer");
}
