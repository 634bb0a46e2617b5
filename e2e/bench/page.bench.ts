// The page's own speed in Chromium against the devserver, timed inside the
// page. Prints one JSON line per case:
// - the first interactive screen, from navigation until its first field takes
//   input: the connect screen of a new user, the sign-in screen once the
//   server address is remembered, and the chat screen of a saved session;
// - opening a conversation of 500, 5,000 and 50,000 messages from the sidebar
//   until its last message is on screen (one frame after it is in the
//   document), beside its floor: the page fetching and decoding the same
//   conversation alone; then the JS heap and DOM nodes it holds, and the
//   longest frame while scrolling it to the top;
// - streaming 10,000 answer deltas into one answer, sent 2 ms apart: the time until the whole
//   answer is shown, and what the page's main thread spent on it (scripts,
//   style, layout: Chromium's own task counters) with its longest frame, beside
//   its floor: a bare page taking the same deltas from the same server and
//   appending them to a scrolled text, kept at its bottom once per frame;
// - the same for one answer of a single paragraph of 1 MB and of 4 MB, in 10,000 deltas (no blank line: one
//   Markdown block), beside the same floor taking those deltas;
// - the same for a flood of 100,000 deltas of about 50 characters, ten every 2 ms (`floodAnswer.ts`), as one
//   paragraph and with a paragraph break every 10 deltas, with the longest task and frame until the whole answer
//   is shown (the stream) and after it (its last render once it has settled, until the answer has not changed for
//   60 frames); then its conversation opened again from the sidebar: until it is shown, until its last render, and
//   the longest task and frame from the click on, beside the bare page putting the same text in a fresh element;
// - one paragraph of 4, 8 and 16 KB sent as one delta: the longest task, which is the parse of its block once it
//   settles, for the parse's cost per KB;
// - the user's Stop during a flood of 100,000 deltas: from the click until the server has the cancel, beside its
//   floor, the same Stop during an answer of a few deltas a second.
// Runs of a case and its floor alternate; each case runs in fresh pages;
// figures are medians over the runs. Chromium runs headed, so that scrollbars
// take room and lay out as users see them: run it on a display (Xvfb).
// Functions that run in the page name no inner functions: the loader would wrap
// them in a helper the page does not have.
//   xvfb-run -a -s "-screen 0 1600x1000x24" node_modules/.bin/tsx e2e/bench/page.bench.ts
//   (KORVANE_WEB_DIST as for the page tests; KORVANE_BENCH_RUNS,
//   KORVANE_BENCH_CASES=first,open,stream,block,flood,parse,stop to choose)
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { join } from "node:path";
import { startDevServer } from "../desktop/devserver";
import { repoRoot } from "../desktop/program";
import { servePage } from "../pageServer";
import {
  floodCount,
  floodLast,
  floodScript,
  chosenFloodShapes,
  floodSteps,
  parseLast,
  parseSizes,
  parseSteps,
  type Step,
} from "./floodAnswer";
import {
  answerQuiet,
  answerShownAt,
  bareReopen,
  bareStream,
  bareStreamMarkup,
  fetchAndDecode,
  frameWatch,
  framesSeen as framesSeenInPage,
  openAndShow,
  reopenAnswer,
  scrollToTop,
  type FramesSeen,
} from "./inPage";

const webDist = process.env.KORVANE_WEB_DIST ?? join(repoRoot, "build/native/web-dist");
const runs = Number(process.env.KORVANE_BENCH_RUNS ?? 7);
const deltaCount = 10_000;
const messageCounts = (process.env.KORVANE_BENCH_SIZES ?? "500,5000,50000").split(",").map(Number);
const cases = (process.env.KORVANE_BENCH_CASES ?? "first,open,stream,block,flood,parse,stop").split(",");
if (!process.env.DISPLAY) throw new Error("page.bench: run on a display (xvfb-run), so that scrollbars are drawn");

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return +sorted[Math.floor(sorted.length / 2)]!.toFixed(1);
}

// Resolves with performance.now() on the first animation frame where a field
// labelled `label` is shown and takes input: since navigation began, when
// called right after a navigation.
function interactiveAt(page: Page, label: string): Promise<number> {
  return page
    .waitForFunction(
      (wanted) => {
        const field = [...document.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>("input, textarea")].find(
          (element) =>
            element.getAttribute("aria-label") === wanted ||
            [...(element.labels ?? [])].some((item) => item.textContent?.trim() === wanted),
        );
        const blocked = !field || field.disabled || field.readOnly || field.closest("[inert]");
        if (blocked || !field.checkVisibility()) return 0;
        return performance.now();
      },
      label,
      { polling: "raf", timeout: 30_000 },
    )
    .then((handle) => handle.jsonValue());
}

async function connect(page: Page, pageUrl: string, serverUrl: string) {
  await page.goto(pageUrl);
  await page.getByLabel("Korvane URL").fill(serverUrl);
  await page.getByRole("button", { name: "Continue" }).click();
}

async function signIn(page: Page) {
  await page.getByLabel("Email").fill("demo@korvane.local");
  await page.getByLabel("Password").fill("demo-password");
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByLabel("Ask Korvane").waitFor();
}

async function firstScreens(browser: Browser, pageUrl: string, serverUrl: string) {
  const times = { connect: [] as number[], signIn: [] as number[], chat: [] as number[] };
  for (let run = 0; run < runs; run++) {
    const context = await browser.newContext({ viewport: { width: 1200, height: 860 } });
    const page = await context.newPage();
    await page.goto(pageUrl);
    times.connect.push(await interactiveAt(page, "Korvane URL"));
    await page.getByLabel("Korvane URL").fill(serverUrl);
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByLabel("Email").waitFor();
    await page.reload();
    times.signIn.push(await interactiveAt(page, "Email"));
    await signIn(page);
    await page.reload();
    times.chat.push(await interactiveAt(page, "Ask Korvane"));
    await context.close();
  }
  const line = (name: string, values: number[]) =>
    console.log(
      JSON.stringify({
        case: name,
        runs: values.length,
        median_ms: median(values),
        max_ms: +Math.max(...values).toFixed(1),
      }),
    );
  line("first interactive screen: connect", times.connect);
  line("first interactive screen: sign-in", times.signIn);
  line("first interactive screen: chat (saved session)", times.chat);
}

async function signedInPage(browser: Browser, pageUrl: string, serverUrl: string): Promise<[BrowserContext, Page]> {
  const context = await browser.newContext({ viewport: { width: 1200, height: 860 } });
  const page = await context.newPage();
  await connect(page, pageUrl, serverUrl);
  await signIn(page);
  return [context, page];
}

async function seedConversation(serverUrl: string, messageCount: number, title: string): Promise<string> {
  const seeded = await fetch(`${serverUrl}/__control/conversations`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ messageCount, title }),
  });
  if (!seeded.ok) throw new Error(`seeding the conversation: ${seeded.status} ${await seeded.text()}`);
  return ((await seeded.json()) as { id: string }).id;
}

async function accessToken(serverUrl: string): Promise<string> {
  const answer = await fetch(`${serverUrl}/v1/auth/login`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ email: "demo@korvane.local", password: "demo-password" }),
  });
  if (!answer.ok) throw new Error(`signing in: ${answer.status}`);
  return ((await answer.json()) as { tokens: { access_token: string } }).tokens.access_token;
}

async function openConversation(
  browser: Browser,
  pageUrl: string,
  serverUrl: string,
  messageCount: number,
  run: number,
) {
  const title = `Long conversation ${messageCount} ${run + 1}`;
  await seedConversation(serverUrl, messageCount, title);
  const [context, page] = await signedInPage(browser, pageUrl, serverUrl);
  // Conversations outside a project sit in a folded group.
  await page.locator(".conversation-sidebar").getByRole("button", { name: "Conversations", exact: true }).click();
  await page.locator(".conversation-item", { hasText: title }).waitFor();
  const lastTurn = messageCount / 2;
  const result = await page.evaluate(openAndShow, { name: title, last: lastTurn });
  const cdp = await context.newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  const heap = (await cdp.send("Runtime.getHeapUsage")) as { usedSize: number };
  const dom = (await cdp.send("Memory.getDOMCounters")) as { nodes: number };
  // Scrolls the list to its top in steps of one view a frame (at most 300 frames, then a jump), timing each frame.
  const scroll = await page.evaluate(scrollToTop);
  await context.close();
  return { ...result, heapMb: heap.usedSize / 1e6, domNodes: dom.nodes, scroll };
}

// The floor of opening: the page's origin fetching the conversation from the service and decoding it.
async function fetchConversation(
  browser: Browser,
  pageUrl: string,
  serverUrl: string,
  messageCount: number,
  run: number,
) {
  const id = await seedConversation(serverUrl, messageCount, `Floor conversation ${messageCount} ${run + 1}`);
  const token = await accessToken(serverUrl);
  const context = await browser.newContext({ viewport: { width: 1200, height: 860 } });
  const page = await context.newPage();
  await page.goto(pageUrl);
  const ms = await page.evaluate(fetchAndDecode, { url: `${serverUrl}/v1/chat-conversations/${id}`, bearer: token });
  const cdp = await context.newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  const heap = (await cdp.send("Runtime.getHeapUsage")) as { usedSize: number };
  await context.close();
  return { ms, heapMb: heap.usedSize / 1e6 };
}

async function longConversation(browser: Browser, pageUrl: string, serverUrl: string) {
  for (const messageCount of messageCounts) {
    const rounds = messageCount >= 50_000 ? Math.min(runs, 3) : runs;
    const opened: Awaited<ReturnType<typeof openConversation>>[] = [];
    const floor: Awaited<ReturnType<typeof fetchConversation>>[] = [];
    for (let run = 0; run < rounds; run++) {
      opened.push(await openConversation(browser, pageUrl, serverUrl, messageCount, run));
      floor.push(await fetchConversation(browser, pageUrl, serverUrl, messageCount, run));
    }
    await fetch(`${serverUrl}/__control/reset`, { method: "POST" });
    const times = opened.map((entry) => entry.ms);
    console.log(
      JSON.stringify({
        case: `open a ${messageCount}-message conversation`,
        runs: times.length,
        median_ms: median(times),
        max_ms: +Math.max(...times).toFixed(1),
        floor_fetch_ms: median(floor.map((entry) => entry.ms)),
        ratio_to_floor: +(median(times) / median(floor.map((entry) => entry.ms))).toFixed(2),
        js_heap_mb: median(opened.map((entry) => entry.heapMb)),
        floor_js_heap_mb: median(floor.map((entry) => entry.heapMb)),
        dom_nodes: median(opened.map((entry) => entry.domNodes)),
        messages_in_document: opened.at(-1)!.messages,
        scroll_to_top_longest_frame_ms: median(opened.map((entry) => entry.scroll.longest)),
        scroll_to_top_p95_frame_ms: median(opened.map((entry) => entry.scroll.p95)),
      }),
    );
  }
}

// Opening the answer's conversation again once it has ended: until it is shown and until its last render, and the
// longest task and frame from the click on.
type ReopenFigures = { shownMs: number; settledMs: number; longestTask: number; longestFrame: number };

type StreamFigures = FramesSeen & { shownMs: number; busy: Record<string, number>; reopen: ReopenFigures | null };

// A long answer's last render can come a while after its last delta: the answer is taken as ended once its
// text has not changed for this many frames.
const quietFrames = 60;

const busyMetrics = ["TaskDuration", "ScriptDuration", "RecalcStyleDuration", "LayoutDuration"];

// How the server sends a case's deltas, the text the answer ends with, and whether its conversation is opened
// again after it.
type Pace = { script: Record<string, unknown>; last: string; reopen?: boolean };

const steady: Pace = { script: { frameDelayMs: 2 }, last: `word${deltaCount}` };

// The 10,000 deltas of an answer: words with a blank line every 40, or, with `fill` characters of filler before
// each word, one paragraph.
function answerSteps(fill = 0): Step[] {
  const filler = "lorem ipsum dolor sit amet consectetur ".repeat(Math.ceil(fill / 39)).slice(0, fill);
  return Array.from({ length: deltaCount }, (_, i) => ({
    event_type: "answer_delta",
    payload: { delta: fill > 0 ? `${filler}word${i + 1} ` : `word${i + 1} ${(i + 1) % 40 === 0 ? "\n\n" : ""}` },
  }));
}

async function scriptAnswer(serverUrl: string, steps: Step[], extra: Record<string, unknown> = { frameDelayMs: 2 }) {
  const scripted = await fetch(`${serverUrl}/__control/chat-script`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ steps, ...extra }),
  });
  if (!scripted.ok) throw new Error(`scripting the answer: ${scripted.status} ${await scripted.text()}`);
  // One queued: the turn before took its own, rather than replaying an earlier turn.
  if (((await scripted.json()) as unknown[]).length !== 1)
    throw new Error("a turn before left its scripted answer: it replayed an earlier turn or never started");
}

// Counts long tasks and the gaps between animation frames from now on.
async function watchFrames(page: Page) {
  await page.evaluate(frameWatch);
}

async function framesSeen(page: Page, until: number | null) {
  return page.evaluate(framesSeenInPage, until);
}

async function pageMetrics(context: BrowserContext, page: Page) {
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  return async () => {
    const { metrics: list } = await cdp.send("Performance.getMetrics");
    return Object.fromEntries(list.map((metric) => [metric.name, metric.value])) as Record<string, number>;
  };
}

async function streamInPage(
  browser: Browser,
  pageUrl: string,
  serverUrl: string,
  steps: Step[],
  pace: Pace,
): Promise<StreamFigures> {
  await scriptAnswer(serverUrl, steps, pace.script);
  const [context, page] = await signedInPage(browser, pageUrl, serverUrl);
  const metrics = await pageMetrics(context, page);
  const box = page.getByLabel("Ask Korvane");
  await box.fill("Stream a long answer");
  await watchFrames(page);
  const before = await metrics();
  const start = await page.evaluate(() => performance.now());
  await box.press("Enter");
  const end = await page
    .waitForFunction(answerShownAt, pace.last, { polling: "raf", timeout: 300_000 })
    .then((handle) => handle.jsonValue());
  // The answer's end: the turn's final message replaces the streamed one, and its last render is done.
  await page.locator(".chat-message--assistant .message-action-bar").last().waitFor({ timeout: 60_000 });
  await page.evaluate(answerQuiet, { frames: quietFrames, boundMs: 300_000 });
  const after = await metrics();
  const frames = await framesSeen(page, end);
  let reopen: ReopenFigures | null = null;
  if (pace.reopen) {
    await watchFrames(page);
    const times = await page.evaluate(reopenAnswer, {
      away: "Welcome to Korvane",
      last: pace.last,
      frames: quietFrames,
      boundMs: 300_000,
    });
    const seen = await framesSeen(page, null);
    reopen = { ...times, longestTask: seen.longestTask, longestFrame: seen.longestFrame };
  }
  await context.close();
  const busy = Object.fromEntries(busyMetrics.map((key) => [key, (after[key]! - before[key]!) * 1000]));
  return { shownMs: end - start, busy, ...frames, reopen };
}

// The floor: a bare page on the page's origin streaming the same answer over the same socket protocol and
// appending each delta to one text, scrolled to its bottom once per frame.
async function streamBare(
  browser: Browser,
  pageUrl: string,
  serverUrl: string,
  steps: Step[],
  pace: Pace,
): Promise<StreamFigures> {
  await scriptAnswer(serverUrl, steps, pace.script);
  const token = await accessToken(serverUrl);
  const context = await browser.newContext({ viewport: { width: 1200, height: 860 } });
  const page = await context.newPage();
  await page.goto(pageUrl);
  await page.setContent(bareStreamMarkup);
  const metrics = await pageMetrics(context, page);
  await watchFrames(page);
  const before = await metrics();
  const result = await page.evaluate(bareStream, {
    url: `${serverUrl.replace(/^http/, "ws")}/v1/chat-stream`,
    bearer: token,
  });
  const after = await metrics();
  const frames = await framesSeen(page, result.end);
  let reopen: ReopenFigures | null = null;
  if (pace.reopen) {
    await watchFrames(page);
    const times = await page.evaluate(bareReopen);
    const seen = await framesSeen(page, null);
    reopen = { ...times, longestTask: seen.longestTask, longestFrame: seen.longestFrame };
  }
  await context.close();
  const busy = Object.fromEntries(busyMetrics.map((key) => [key, (after[key]! - before[key]!) * 1000]));
  return { shownMs: result.end - result.start, busy, ...frames, reopen };
}

async function streamCase(
  browser: Browser,
  pageUrl: string,
  serverUrl: string,
  name: string,
  steps: Step[],
  pace: Pace = steady,
) {
  const app: StreamFigures[] = [];
  const bare: StreamFigures[] = [];
  for (let run = 0; run < Math.min(runs, 3); run++) {
    app.push(await streamInPage(browser, pageUrl, serverUrl, steps, pace));
    bare.push(await streamBare(browser, pageUrl, serverUrl, steps, pace));
  }
  const summary = (list: StreamFigures[]) => ({
    shown_after_ms: median(list.map((entry) => entry.shownMs)),
    main_thread_busy_ms: median(list.map((entry) => entry.busy.TaskDuration!)),
    script_ms: median(list.map((entry) => entry.busy.ScriptDuration!)),
    style_ms: median(list.map((entry) => entry.busy.RecalcStyleDuration!)),
    layout_ms: median(list.map((entry) => entry.busy.LayoutDuration!)),
    longest_task_ms: median(list.map((entry) => entry.longestTask)),
    longest_task_until_shown_ms: median(list.map((entry) => entry.longestTaskUntil)),
    longest_frame_ms: median(list.map((entry) => entry.longestFrame)),
    longest_frame_until_shown_ms: median(list.map((entry) => entry.longestFrameUntil)),
    longest_task_after_shown_ms: median(list.map((entry) => entry.longestTaskAfter)),
    longest_frame_after_shown_ms: median(list.map((entry) => entry.longestFrameAfter)),
    frames_over_50_ms: median(list.map((entry) => entry.slowFrames)),
    ...(list[0]!.reopen
      ? {
          reopen_shown_ms: median(list.map((entry) => entry.reopen!.shownMs)),
          reopen_last_render_ms: median(list.map((entry) => entry.reopen!.settledMs)),
          reopen_longest_task_ms: median(list.map((entry) => entry.reopen!.longestTask)),
          reopen_longest_frame_ms: median(list.map((entry) => entry.reopen!.longestFrame)),
        }
      : {}),
  });
  const page = summary(app);
  const floor = summary(bare);
  console.log(
    JSON.stringify({
      case: name,
      runs: app.length,
      ...page,
      floor,
      shown_ratio_to_floor: +(page.shown_after_ms / floor.shown_after_ms).toFixed(2),
      busy_ratio_to_floor: +(page.main_thread_busy_ms / floor.main_thread_busy_ms).toFixed(2),
      layout_ratio_to_floor: +(page.layout_ms / floor.layout_ms).toFixed(2),
    }),
  );
}

const stopFloodCount = 100_000;

// From the click on Stop until the server has the cancel, in ms: during a flood of 100,000 deltas sent in bursts
// (the Stop once half of them are shown, the server still sending), or during an answer of a few deltas a second.
async function stopLatency(browser: Browser, pageUrl: string, serverUrl: string, flood: boolean): Promise<number> {
  const steps = Array.from({ length: flood ? stopFloodCount : 400 }, (_, i) => ({
    event_type: "answer_delta",
    payload: { delta: `w${i + 1} ${(i + 1) % 100 === 0 ? "\n\n" : ""}` },
  }));
  await scriptAnswer(serverUrl, steps, flood ? { frameDelayMs: 250, stepsPerTick: 2_000 } : { frameDelayMs: 100 });
  const [context, page] = await signedInPage(browser, pageUrl, serverUrl);
  await fetch(`${serverUrl}/__control/frames`, { method: "DELETE" });
  const box = page.getByLabel("Ask Korvane");
  await box.fill("Stream until I stop");
  await box.press("Enter");
  await page.waitForFunction(
    (word) => [...document.querySelectorAll(".chat-message--assistant")].at(-1)?.textContent?.includes(word),
    flood ? "w50001 " : "w21 ",
    { timeout: 120_000, polling: 100 },
  );
  // A bare click where the button stands, as a user's: no waits of the test driver's own before it.
  const stopBox = (await page.getByRole("button", { name: "Stop generation" }).boundingBox())!;
  const clicked = Date.now();
  await page.mouse.click(stopBox.x + stopBox.width / 2, stopBox.y + stopBox.height / 2);
  let received: number | null = null;
  for (const deadline = Date.now() + 120_000; received === null && Date.now() < deadline;) {
    const records = (await (await fetch(`${serverUrl}/__control/frames?stream=chat`)).json()) as {
      direction: string;
      frame: { type?: string };
      time: string;
    }[];
    const cancel = records.find((record) => record.direction === "in" && record.frame.type === "cancel_turn");
    if (cancel) received = Date.parse(cancel.time);
    else await new Promise((done) => setTimeout(done, 20));
  }
  await context.close();
  if (received === null) throw new Error("the Stop never reached the server");
  return received - clicked;
}

async function stopDuringFlood(browser: Browser, pageUrl: string, serverUrl: string) {
  const flood: number[] = [];
  const calm: number[] = [];
  for (let run = 0; run < Math.min(runs, 3); run++) {
    flood.push(await stopLatency(browser, pageUrl, serverUrl, true));
    calm.push(await stopLatency(browser, pageUrl, serverUrl, false));
  }
  console.log(
    JSON.stringify({
      case: `stop during a flood of ${stopFloodCount} deltas`,
      runs: flood.length,
      stop_reaches_server_ms: median(flood),
      floor_stop_without_flood_ms: median(calm),
      ratio_to_floor: +(Math.max(1, median(flood)) / Math.max(1, median(calm))).toFixed(2),
    }),
  );
}

const page = await servePage(webDist);
const server = await startDevServer();
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: false,
  args: [
    "--no-sandbox",
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
  ],
});
try {
  if (cases.includes("first")) await firstScreens(browser, page.url, server.url);
  if (cases.includes("open")) await longConversation(browser, page.url, server.url);
  if (cases.includes("stream"))
    await streamCase(browser, page.url, server.url, `stream ${deltaCount} deltas into one answer`, answerSteps());
  if (cases.includes("block")) {
    for (const megabytes of [1, 4]) {
      const steps = answerSteps(Math.round((megabytes * 1024 * 1024) / deltaCount) - 10);
      await streamCase(browser, page.url, server.url, `stream a ${megabytes} MB single-block answer`, steps);
    }
  }
  if (cases.includes("parse")) {
    for (const kilobytes of parseSizes) {
      const name = `one paragraph of ${kilobytes} KB in one delta (the parse of its settled block)`;
      await streamCase(browser, page.url, server.url, name, parseSteps(kilobytes), { script: {}, last: parseLast });
    }
  }
  if (cases.includes("flood")) {
    for (const [shape, breakEvery] of chosenFloodShapes()) {
      const name = `stream ${floodCount} deltas, ${shape}`;
      await streamCase(browser, page.url, server.url, name, floodSteps(breakEvery), {
        script: floodScript,
        last: floodLast,
        reopen: true,
      });
    }
  }
  if (cases.includes("stop")) await stopDuringFlood(browser, page.url, server.url);
} finally {
  await browser.close();
  server.stop();
  page.close();
}
