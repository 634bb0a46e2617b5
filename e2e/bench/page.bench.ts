// The page's own speed in Chromium against the devserver, timed inside the
// page. Prints one JSON line per case:
// - the first interactive screen, from navigation until its first field takes
//   input: the connect screen of a new user, the sign-in screen once the
//   server address is remembered, and the chat screen of a saved session;
// - opening a conversation of 500 messages from the sidebar until its last
//   message is on screen (one frame after it is in the document);
// - streaming 10,000 answer deltas into one answer: the time until the whole
//   answer is shown, and what the page's main thread spent on it (scripts,
//   style, layout: Chromium's own task counters) with its longest task.
// Each case runs in fresh pages; figures are medians over the runs. Functions
// that run in the page name no inner functions: the loader would wrap them in
// a helper the page does not have.
//   tsx e2e/bench/page.bench.ts   (KORVANE_WEB_DIST as for the page tests)
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { join } from "node:path";
import { startDevServer } from "../desktop/devserver";
import { repoRoot } from "../desktop/program";
import { servePage } from "../pageServer";

const webDist = process.env.KORVANE_WEB_DIST ?? join(repoRoot, "build/native/web-dist");
const runs = Number(process.env.KORVANE_BENCH_RUNS ?? 7);
const deltaCount = 10_000;
const messageCount = 500;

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

async function longConversation(browser: Browser, pageUrl: string, serverUrl: string) {
  const times: number[] = [];
  let shown = 0;
  for (let run = 0; run < runs; run++) {
    const title = `Long conversation ${run + 1}`;
    const seeded = await fetch(`${serverUrl}/__control/conversations`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ messageCount, title }),
    });
    if (!seeded.ok) throw new Error(`seeding the conversation: ${seeded.status} ${await seeded.text()}`);
    const [context, page] = await signedInPage(browser, pageUrl, serverUrl);
    // Conversations outside a project sit in a folded group.
    await page.locator(".conversation-sidebar").getByRole("button", { name: "Conversations", exact: true }).click();
    await page.locator(".conversation-item", { hasText: title }).waitFor();
    // The last message is the answer of turn 250.
    const result = await page.evaluate(async (name) => {
      const item = [...document.querySelectorAll<HTMLElement>(".conversation-item")].find(
        (element) => element.querySelector(".conversation-title")?.textContent === name,
      );
      if (!item) throw new Error(`no sidebar item ${name}`);
      const start = performance.now();
      item.click();
      for (;;) {
        await new Promise(requestAnimationFrame);
        const messages = document.querySelectorAll(".chat-message");
        if (messages[messages.length - 1]?.textContent?.includes("Step 250 changed")) break;
        if (performance.now() - start > 60_000) throw new Error("the conversation was not shown within 60 s");
      }
      // One more frame: the one that draws it.
      await new Promise(requestAnimationFrame);
      return { ms: performance.now() - start, messages: document.querySelectorAll(".chat-message").length };
    }, title);
    times.push(result.ms);
    shown = result.messages;
    await context.close();
  }
  console.log(
    JSON.stringify({
      case: `open a ${messageCount}-message conversation`,
      runs: times.length,
      median_ms: median(times),
      max_ms: +Math.max(...times).toFixed(1),
      messages_in_document: shown,
    }),
  );
}

async function manyDeltas(browser: Browser, pageUrl: string, serverUrl: string) {
  const elapsed: number[] = [];
  const busy: Record<string, number[]> = {
    TaskDuration: [],
    ScriptDuration: [],
    RecalcStyleDuration: [],
    LayoutDuration: [],
  };
  const longest: number[] = [];
  const steps = Array.from({ length: deltaCount }, (_, i) => ({
    event_type: "answer_delta",
    payload: { delta: `word${i + 1} ${(i + 1) % 40 === 0 ? "\n\n" : ""}` },
  }));
  for (let run = 0; run < Math.min(runs, 3); run++) {
    const scripted = await fetch(`${serverUrl}/__control/chat-script`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ steps, frameDelayMs: 0 }),
    });
    if (!scripted.ok) throw new Error(`scripting the answer: ${scripted.status} ${await scripted.text()}`);
    const [context, page] = await signedInPage(browser, pageUrl, serverUrl);
    await page.evaluate(() => {
      const tasks: number[] = [];
      new PerformanceObserver((list) => tasks.push(...list.getEntries().map((entry) => entry.duration))).observe({
        type: "longtask",
      });
      (window as unknown as { benchLongTasks: number[] }).benchLongTasks = tasks;
    });
    const cdp = await context.newCDPSession(page);
    await cdp.send("Performance.enable");
    const metrics = async () => {
      const { metrics: list } = await cdp.send("Performance.getMetrics");
      return Object.fromEntries(list.map((metric) => [metric.name, metric.value]));
    };
    const box = page.getByLabel("Ask Korvane");
    await box.fill("Stream a long answer");
    const before = await metrics();
    const start = await page.evaluate(() => performance.now());
    await box.press("Enter");
    const end = await page
      .waitForFunction(
        (last) => {
          const answers = document.querySelectorAll(".chat-message--assistant");
          return answers[answers.length - 1]?.textContent?.includes(last) ? performance.now() : 0;
        },
        `word${deltaCount}`,
        { polling: "raf", timeout: 300_000 },
      )
      .then((handle) => handle.jsonValue());
    const after = await metrics();
    elapsed.push(end - start);
    for (const key of Object.keys(busy)) busy[key]!.push((after[key]! - before[key]!) * 1000);
    longest.push(
      await page.evaluate(() => Math.max(0, ...(window as unknown as { benchLongTasks: number[] }).benchLongTasks)),
    );
    await context.close();
  }
  console.log(
    JSON.stringify({
      case: `stream ${deltaCount} deltas into one answer`,
      runs: elapsed.length,
      shown_after_ms: median(elapsed),
      main_thread_busy_ms: median(busy.TaskDuration!),
      script_ms: median(busy.ScriptDuration!),
      style_ms: median(busy.RecalcStyleDuration!),
      layout_ms: median(busy.LayoutDuration!),
      longest_task_ms: median(longest),
    }),
  );
}

const page = await servePage(webDist);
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
  await firstScreens(browser, page.url, server.url);
  await longConversation(browser, page.url, server.url);
  await manyDeltas(browser, page.url, server.url);
} finally {
  await browser.close();
  server.stop();
  page.close();
}
