// The page's own speed inside the real desktop program, driven through
// WebKitWebDriver against the devserver and timed inside the page with the same
// page-side code as the page benchmark in Chromium (e2e/bench/inPage.ts).
// Prints one JSON line per case:
// - opening a conversation of 500, 5,000 and 50,000 messages from the sidebar
//   until its last message is on screen (one frame after it is in the
//   document), then the web process's memory (WebKit gives the page no JS
//   heap figure), the longest frame while scrolling it to the top, the same
//   read through the command path again and then a second conversation of the
//   same size opened in the same program (its code and styles warm); beside
//   its floor, in a program of its own: the program's page fetching the same
//   conversation from the service and decoding it (`fetch` + `json()` and one
//   frame), and then reading it through the program's command path (what the
//   page does to open it: the shell's HTTP call, record decoding, the bridge's
//   hand-over), and the service's answer alone as this script gets it;
// - streaming 10,000 answer deltas into one answer: frames over 50 ms, the
//   longest frame and the time until the whole answer is shown, beside its
//   floor: a bare WebKitGTK window (bench/minimal_webview) showing a small
//   page that takes the same deltas from the same server over the same socket
//   protocol and appends them to a scrolled text, kept at its bottom once per
//   frame;
// - the same for the flood of 100,000 deltas of the page benchmark (`floodAnswer.ts`), as one paragraph and with a
//   paragraph break every 10 deltas, with the longest frame until the whole answer is shown and after it (its
//   last render once it has settled, until the answer has not changed for 60 frames); then its conversation
//   opened again from the sidebar: until it is shown, until its last render, and the longest frame from the click
//   on, beside the bare window putting the same text in a fresh element;
// - one paragraph of 4, 8 and 16 KB sent as one delta: the longest frame, which holds the parse of its block once
//   it settles, for the parse's cost per KB.
// Every run starts a program of its own in fresh folders; runs of a case and
// its floor alternate; figures are medians over the runs.
//   KORVANE_BINARY=<path> tsx e2e/desktop/page.bench.ts   (inside xvfb-run + dbus-run-session)
//   (KORVANE_BENCH_RUNS (3), KORVANE_BENCH_CASES=open,stream,flood,parse, KORVANE_BENCH_SIZES=500,5000,50000,
//   KORVANE_BENCH_FLOOD_SHAPE (only the flood shapes whose name holds it), KORVANE_FLOOR_WEBVIEW for the bare
//   window, else bench/minimal_webview beside the program)
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import {
  answerQuiet,
  answerShownAt,
  bareReopen,
  bareStream,
  bareStreamMarkup,
  fetchAndDecode,
  frameWatch,
  framesSeen,
  openAndShow,
  reopenAnswer,
  scrollToTop,
  type FramesSeen,
  type OpenShown,
  type Reopened,
  type ScrollFrames,
} from "../bench/inPage";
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
} from "../bench/floodAnswer";
import { startDevServer, type RunningDevServer } from "./devserver";
import { nameOwned, startKeyring } from "./keyring";
import { memoryMiB, programProcesses } from "./processes";
import { freshEnvironment, korvaneBinary, usable } from "./program";
import { Driver, type Session, waitBoundMs } from "./webdriver";

const runs = Number(process.env.KORVANE_BENCH_RUNS ?? 3);
const deltaCount = 10_000;
const messageCounts = (process.env.KORVANE_BENCH_SIZES ?? "500,5000,50000").split(",").map(Number);
const cases = (process.env.KORVANE_BENCH_CASES ?? "open,stream,flood,parse").split(",");
const boundMs = 600_000;
if (!process.env.DISPLAY) throw new Error("page.bench: run on a display (xvfb-run) and a session bus");

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return +sorted[Math.floor(sorted.length / 2)]!.toFixed(1);
}

const ratio = (a: number, b: number) => (b > 0 ? +(a / b).toFixed(2) : null);

// A program of its own in fresh folders, with its page's bridge up.
async function launch<T>(work: (session: Session, driverPid: number) => Promise<T>): Promise<T> {
  const driver = await Driver.start(freshEnvironment("page-bench").env);
  try {
    const session = await driver.session(korvaneBinary());
    await session.setScriptTimeout(boundMs);
    await session.waitFor("the bridge", () =>
      session.execute<boolean>("return typeof window.__KORVANE__ === 'object';"),
    );
    const result = await work(session, driver.pid ?? 0);
    await session.close().catch(() => undefined);
    return result;
  } finally {
    await driver.stop();
  }
}

// Through the connect screen as the demo user until the signed-in layout shows: the sign-in screen comes only
// when the keychain holds no refresh token the service still takes (an earlier program's sign-in stores one).
async function signIn(session: Session, serverUrl: string): Promise<void> {
  await session.waitFor("the connect form", () => usable(session, "form #korvane-url"));
  await session.type(await session.find("#korvane-url"), serverUrl);
  await session.click(await session.find("form button[type=submit]"));
  const hub = "[aria-label='Korvane intelligence hub']";
  const screen = await session.waitFor(
    "the sign-in form or the signed-in layout",
    async () => ((await usable(session, hub)) ? "in" : (await usable(session, "#login-email")) ? "form" : false),
    2 * waitBoundMs,
  );
  if (screen === "in") return;
  await session.type(await session.find("#login-email"), "demo@korvane.local");
  await session.type(await session.find("#login-password"), "demo-password");
  await session.click(await session.find("form button[type=submit]"));
  await session.waitFor("the signed-in layout", () => usable(session, hub), 2 * waitBoundMs);
}

async function control(server: RunningDevServer, path: string, body: unknown): Promise<unknown> {
  const answer = await fetch(`${server.url}/__control/${path}`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(body),
  });
  if (!answer.ok) throw new Error(`${path}: ${answer.status} ${await answer.text()}`);
  return answer.status === 204 ? undefined : answer.json();
}

async function accessToken(server: RunningDevServer): Promise<string> {
  const answer = await fetch(`${server.url}/v1/auth/login`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ email: "demo@korvane.local", password: "demo-password" }),
  });
  if (!answer.ok) throw new Error(`signing in: ${answer.status}`);
  return ((await answer.json()) as { tokens: { access_token: string } }).tokens.access_token;
}

type Opened = OpenShown & {
  webProcessMiB: number;
  programMiB: number;
  scroll: ScrollFrames;
  commandAgainMs: number | null;
  warmMs: number;
};

// Reads the conversation through the program's command path as the page does, until it is decoded and a frame
// drawn; `base` is the service's address for a program whose page has not set it.
async function commandRead(
  session: Session,
  base: string | null,
  token: string,
  id: string,
): Promise<{ ms: number | null; failure: string | null }> {
  const command = await session.executeAsync<{ ms: number } | { failed: string }>(
    `const [base, bearer, conversationId, done] = arguments;
     (async () => {
       if (base) await window.__KORVANE__.invoke("korvane_set_base_url", { baseUrl: base });
       const start = performance.now();
       const record = await window.__KORVANE__.invoke("korvane_chat_conversation_get", { accessToken: bearer, conversationId });
       if (!Array.isArray(record?.messages)) throw new Error("no messages: " + JSON.stringify(record).slice(0, 200));
       await new Promise(requestAnimationFrame);
       return { ms: performance.now() - start };
     })().then(done, (error) => done({ failed: typeof error === "string" ? error : JSON.stringify(error) ?? String(error) }));`,
    base,
    token,
    id,
  );
  return "ms" in command ? { ms: command.ms, failure: null } : { ms: null, failure: command.failed.slice(0, 200) };
}

async function openConversation(server: RunningDevServer, messageCount: number, run: number): Promise<Opened> {
  const title = `Long conversation ${messageCount} ${run + 1}`;
  const { id } = (await control(server, "conversations", { messageCount, title })) as { id: string };
  const second = `${title}, again`;
  await control(server, "conversations", { messageCount, title: second });
  return launch(async (session, driverPid) => {
    await signIn(session, server.url);
    // Conversations outside a project sit in a folded group: unfolded until the seeded one shows.
    await session.waitFor("the seeded conversation", () =>
      session.execute<boolean>(
        `const [title] = arguments;
         if ([...document.querySelectorAll(".conversation-item .conversation-title")].some((e) => e.textContent === title))
           return true;
         const group = [...document.querySelectorAll(".conversation-sidebar button[aria-expanded='false']")]
           .find((e) => e.textContent.trim() === "Conversations");
         group?.click();
         return false;`,
        title,
      ),
    );
    const shown = await session.run(openAndShow, { name: title, last: messageCount / 2 });
    const memory = (name: string) =>
      programProcesses(driverPid)
        .filter((p) => p.name === name)
        .reduce((sum, p) => sum + memoryMiB(p.pid).now, 0);
    const [webProcessMiB, programMiB] = [memory("WebKitWebProces"), memory("korvane")];
    const scroll = await session.run(scrollToTop);
    // The part of the open that is the command path's: the same read again, now warm, in this program.
    const again = await commandRead(session, null, await accessToken(server), id);
    // A second conversation of the same size in the same program: the page's code and styles are warm now.
    const warm = await session.run(openAndShow, { name: second, last: messageCount / 2 });
    return {
      ...shown,
      webProcessMiB,
      programMiB,
      scroll,
      commandAgainMs: again.ms,
      warmMs: warm.ms,
    };
  });
}

type Floor = { fetchMs: number; commandMs: number | null; commandFailure: string | null; serviceMs: number };

// The floor, in a program of its own on its first screen: the page's origin
// fetching and decoding the conversation, then the program's command path
// reading it as the page does, and the service's answer alone.
async function readConversation(server: RunningDevServer, messageCount: number, run: number): Promise<Floor> {
  const { id } = (await control(server, "conversations", {
    messageCount,
    title: `Floor conversation ${messageCount} ${run + 1}`,
  })) as { id: string };
  const token = await accessToken(server);
  const url = `${server.url}/v1/chat-conversations/${id}`;
  const serviceStart = performance.now();
  const answer = await fetch(url, { headers: { authorization: `Bearer ${token}` } });
  await answer.arrayBuffer();
  const serviceMs = performance.now() - serviceStart;
  return launch(async (session) => {
    await session.waitFor("the connect form", () => usable(session, "form #korvane-url"));
    // The page's first fetch starts WebKit's network process: a small call of the same kind first, so that the
    // figure is the conversation's fetch (with its own preflight, as in a fresh browser context).
    await session.executeAsync(
      `const [url, bearer, done] = arguments;
       fetch(url, { headers: { authorization: "Bearer " + bearer } }).then((r) => r.text()).then(done, done);`,
      `${server.url}/v1/chat-conversations`,
      token,
    );
    const fetchMs = await session.run(fetchAndDecode, { url, bearer: token });
    const command = await commandRead(session, server.url, token, id);
    return { fetchMs, commandMs: command.ms, commandFailure: command.failure, serviceMs };
  });
}

async function longConversation(server: RunningDevServer) {
  for (const messageCount of messageCounts) {
    const opened: Opened[] = [];
    const floor: Floor[] = [];
    for (let run = 0; run < runs; run++) {
      opened.push(await openConversation(server, messageCount, run));
      floor.push(await readConversation(server, messageCount, run));
    }
    await control(server, "reset", {});
    const times = opened.map((entry) => entry.ms);
    const commandTimes = floor.flatMap((entry) => (entry.commandMs === null ? [] : [entry.commandMs]));
    const floorFetch = median(floor.map((entry) => entry.fetchMs));
    console.log(
      JSON.stringify({
        case: `desktop program: open a ${messageCount}-message conversation`,
        runs: times.length,
        median_ms: median(times),
        max_ms: +Math.max(...times).toFixed(1),
        second_open_in_the_same_program_ms: median(opened.map((entry) => entry.warmMs)),
        floor: "the program's page fetching the conversation from the service and decoding it",
        floor_fetch_ms: floorFetch,
        ratio_to_floor: ratio(median(times), floorFetch),
        command_read_ms: commandTimes.length ? median(commandTimes) : null,
        command_read_failure: floor.find((entry) => entry.commandFailure)?.commandFailure ?? null,
        command_read_in_the_opened_program_ms: median(
          opened.flatMap((entry) => (entry.commandAgainMs === null ? [] : [entry.commandAgainMs])),
        ),
        service_answer_ms: median(floor.map((entry) => entry.serviceMs)),
        web_process_mib: median(opened.map((entry) => entry.webProcessMiB)),
        program_mib: median(opened.map((entry) => entry.programMiB)),
        messages_in_document: opened.at(-1)!.messages,
        scroll_to_top_longest_frame_ms: median(opened.map((entry) => entry.scroll.longest)),
        scroll_to_top_p95_frame_ms: median(opened.map((entry) => entry.scroll.p95)),
      }),
    );
  }
}

// Opening the answer's conversation again once it has ended: until it is shown and until its last render, and the
// longest frame from the click on.
type ReopenFigures = Reopened & { longestFrame: number };

type StreamFigures = FramesSeen & { shownMs: number; reopen: ReopenFigures | null };

// A long answer's last render can come a while after its last delta: the answer is taken as ended once its
// text has not changed for this many frames.
const quietFrames = 60;

const unusedScripts = "it replayed an earlier turn or never started, and its figures are not the stream's";

// An answer as the server sends it: its deltas, how they are paced, the text it ends with, and whether its
// conversation is opened again after it.
type Answer = { steps: Step[]; script: Record<string, unknown>; last: string; reopen?: boolean };

const manyDeltasAnswer: Answer = {
  steps: Array.from({ length: deltaCount }, (_, i) => ({
    event_type: "answer_delta",
    payload: { delta: `word${i + 1} ${(i + 1) % 40 === 0 ? "\n\n" : ""}` },
  })),
  script: { frameDelayMs: 2 },
  last: `word${deltaCount}`,
};

async function scriptAnswer(server: RunningDevServer, answer: Answer) {
  const queued = (await control(server, "chat-script", { steps: answer.steps, ...answer.script })) as unknown[];
  if (queued.length !== 1) throw new Error(`a turn before left its scripted answer: ${unusedScripts}`);
}

// After the last turn: none left its scripted answer.
async function noScriptLeft(server: RunningDevServer) {
  const queued = (await control(server, "chat-script", { steps: [] })) as unknown[];
  await fetch(`${server.url}/__control/chat-script`, { method: "DELETE" });
  if (queued.length !== 1) throw new Error(`the last turn left its scripted answer: ${unusedScripts}`);
}

async function streamInProgram(server: RunningDevServer, answer: Answer): Promise<StreamFigures> {
  await scriptAnswer(server, answer);
  return launch(async (session) => {
    await signIn(session, server.url);
    await session.waitFor("the composer", () => usable(session, "[aria-label='Ask Korvane']"));
    const box = await session.find("[aria-label='Ask Korvane']");
    await session.type(box, "Stream a long answer");
    await session.execute(frameWatch);
    const start = await session.execute<number>("return performance.now();");
    await session.type(box, "\uE007");
    // Waited for in calls of a few seconds each: a page held up by a long task answers a call late.
    const deadline = Date.now() + boundMs;
    let end = 0;
    while (!end) {
      if (Date.now() > deadline) throw new Error("the whole answer was not shown in time");
      end = await session.executeAsync<number>(
        `const [last, bound, done] = arguments;
         (async () => {
           const start = performance.now();
           for (;;) {
             await new Promise(requestAnimationFrame);
             const shown = (${answerShownAt.toString()})(last);
             if (shown || performance.now() - start > bound) return shown;
           }
         })().then(done);`,
        answer.last,
        5_000,
      );
    }
    // The answer's end: the turn's final message replaces the streamed one, and its last render is done.
    await session.waitFor("the answer's end", () =>
      session.execute<boolean>("return !!document.querySelector('.chat-message--assistant .message-action-bar');"),
    );
    await session.run(answerQuiet, { frames: quietFrames, boundMs });
    const frames = await session.run(framesSeen, end);
    let reopen: ReopenFigures | null = null;
    if (answer.reopen) {
      await session.execute(frameWatch);
      const times = await session.run(reopenAnswer, {
        away: "Welcome to Korvane",
        last: answer.last,
        frames: quietFrames,
        boundMs,
      });
      reopen = { ...times, longestFrame: (await session.run(framesSeen, null)).longestFrame };
    }
    return { ...frames, shownMs: end - start, reopen };
  });
}

// The floor: the bare WebKitGTK window showing a page of a temporary folder
// that streams the answer and posts its figures to a listener of this script.
async function streamBare(server: RunningDevServer, answer: Answer): Promise<StreamFigures> {
  await scriptAnswer(server, answer);
  const token = await accessToken(server);
  let received: (figures: string) => void = () => undefined;
  const posted = new Promise<string>((done) => (received = done));
  const listener = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk: Buffer) => (body += chunk.toString()));
    request.on("end", () => {
      response.writeHead(204, { "access-control-allow-origin": "*" }).end();
      if (request.method === "POST") received(body);
    });
  });
  await new Promise<void>((done) => listener.listen(0, "127.0.0.1", done));
  const address = listener.address();
  const report = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}/figures`;
  const folder = mkdtempSync(join(tmpdir(), "korvane-stream-floor-"));
  const args = { url: `${server.url.replace(/^http/, "ws")}/v1/chat-stream`, bearer: token };
  writeFileSync(
    join(folder, "index.html"),
    `<!doctype html><html><body style="margin:0">${bareStreamMarkup}<script>
      const post = (figures) => fetch(${JSON.stringify(report)}, { method: "POST", body: JSON.stringify(figures) });
      addEventListener("load", () => requestAnimationFrame(() => {
        ${frameWatch};
        (${bareStream.toString()})(${JSON.stringify(args)})
          .then(async ({ start, end }) => {
            const figures = { ...(${framesSeen.toString()})(end), shownMs: end - start, reopen: null };
            if (${answer.reopen ? "true" : "false"}) {
              ${frameWatch};
              const times = await (${bareReopen.toString()})();
              figures.reopen = { ...times, longestFrame: (${framesSeen.toString()})(null).longestFrame };
            }
            return post(figures);
          }, (error) => post({ failed: String(error) }));
      }));
    </script></body></html>`,
  );
  const binary = process.env.KORVANE_FLOOR_WEBVIEW ?? join(dirname(korvaneBinary()), "bench", "minimal_webview");
  const child = spawn(binary, [join(folder, "index.html")], {
    env: freshEnvironment("stream-floor").env,
    stdio: "ignore",
  });
  const exited = new Promise<string>((done) => child.once("exit", (code) => done(`the bare window ended (${code})`)));
  let bound: ReturnType<typeof setTimeout> | undefined;
  const timer = new Promise<string>((done) => {
    bound = setTimeout(() => done("the bare window gave no figures in time"), boundMs);
  });
  try {
    const first = await Promise.race([posted, exited, timer]);
    const figures = JSON.parse(first.startsWith("{") ? first : JSON.stringify({ failed: first })) as
      StreamFigures | { failed: string };
    if ("failed" in figures) throw new Error(figures.failed);
    return figures;
  } finally {
    clearTimeout(bound);
    if (child.exitCode === null) {
      child.kill("SIGTERM");
      await exited;
    }
    listener.close();
  }
}

async function streamCase(server: RunningDevServer, name: string, answer: Answer) {
  const app: StreamFigures[] = [];
  const bare: StreamFigures[] = [];
  // The bare window may give no figures within the bound (a flood of text nodes in one paragraph): the program's
  // figures are kept, and the floor's failure is reported beside them.
  let floorFailed: string | null = null;
  for (let run = 0; run < runs; run++) {
    app.push(await streamInProgram(server, answer));
    if (floorFailed) continue;
    try {
      bare.push(await streamBare(server, answer));
    } catch (error) {
      floorFailed = String(error);
      // The answer scripted for the floor may be left unstarted.
      await fetch(`${server.url}/__control/chat-script`, { method: "DELETE" });
    }
  }
  if (!floorFailed) await noScriptLeft(server);
  const summary = (list: StreamFigures[]) => ({
    shown_after_ms: median(list.map((entry) => entry.shownMs)),
    longest_frame_ms: median(list.map((entry) => entry.longestFrame)),
    longest_frame_until_shown_ms: median(list.map((entry) => entry.longestFrameUntil)),
    longest_frame_after_shown_ms: median(list.map((entry) => entry.longestFrameAfter)),
    frames_over_50_ms: median(list.map((entry) => entry.slowFrames)),
    time_in_frames_over_50_ms: median(list.map((entry) => entry.slowFramesMs)),
    ...(list[0]!.reopen
      ? {
          reopen_shown_ms: median(list.map((entry) => entry.reopen!.shownMs)),
          reopen_last_render_ms: median(list.map((entry) => entry.reopen!.settledMs)),
          reopen_longest_frame_ms: median(list.map((entry) => entry.reopen!.longestFrame)),
        }
      : {}),
  });
  const page = summary(app);
  const floor = bare.length > 0 ? summary(bare) : { failed: floorFailed };
  console.log(
    JSON.stringify({
      case: `desktop program: ${name}`,
      runs: app.length,
      ...page,
      floor,
      frames_over_50_ms_each_run: app.map((entry) => entry.slowFrames),
      floor_frames_over_50_ms_each_run: bare.map((entry) => entry.slowFrames),
      longest_frame_ms_each_run: app.map((entry) => +entry.longestFrame.toFixed(1)),
      floor_longest_frame_ms_each_run: bare.map((entry) => +entry.longestFrame.toFixed(1)),
      ...("failed" in floor
        ? {}
        : {
            slow_frames_ratio_to_floor: ratio(page.frames_over_50_ms, floor.frames_over_50_ms),
            longest_frame_ratio_to_floor: ratio(page.longest_frame_ms, floor.longest_frame_ms),
          }),
    }),
  );
}

// Signing in stores the refresh token: a keychain unlocked without a prompt, unless the caller runs one.
const keyring = (await nameOwned("org.freedesktop.secrets").catch(() => false))
  ? undefined
  : await startKeyring(freshEnvironment("page-bench-keyring").env);
const server = await startDevServer();
try {
  if (cases.includes("open")) await longConversation(server);
  if (cases.includes("stream"))
    await streamCase(server, `stream ${deltaCount} deltas into one answer`, manyDeltasAnswer);
  if (cases.includes("parse")) {
    for (const kilobytes of parseSizes) {
      const answer = { steps: parseSteps(kilobytes), script: {}, last: parseLast };
      await streamCase(
        server,
        `one paragraph of ${kilobytes} KB in one delta (the parse of its settled block)`,
        answer,
      );
    }
  }
  if (cases.includes("flood")) {
    for (const [shape, breakEvery] of chosenFloodShapes()) {
      const answer = { steps: floodSteps(breakEvery), script: floodScript, last: floodLast, reopen: true };
      await streamCase(server, `stream ${floodCount} deltas, ${shape}`, answer);
    }
  }
} finally {
  server.stop();
  keyring?.kill("SIGTERM");
}
