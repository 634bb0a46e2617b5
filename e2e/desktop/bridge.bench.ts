// Bridge round trips in the real program, timed inside the page. Prints one
// JSON line per case:
// - a small synchronous command, 1 MB of text each way (a 1 MB value the
//   argument reader refuses and quotes back), 1 MB in with a small answer;
// - the chat attachment upload with files of 1, 20 and 64 MB as a byte array,
//   a 20 MB one as a list of numbers, and 64 MB as a file (a Blob, as the
//   composer sends it) (the service is unreachable, so the time is the
//   bridge's and the argument reader's); during each upload the page pings the shell
//   with an unknown command name, which the shell answers on its main thread,
//   and the longest wait for a ping is the main thread's longest stall;
// - the peak (during the 64 MB call alone) and current memory of the program
//   and its web process after the 64 MB call;
// - the same page-side work against the bridge's floor, a bare WebKitGTK
//   program (bench/minimal_bridge: a script-message handler that replies and
//   an app-scheme handler, echoing): a small call, 1 MB in, 1 MB each way,
//   20 MB and 64 MB uploads as the page sends them (a Uint8Array; the floor
//   takes it as a raw POST body), in alternated rounds, with the ratio of the
//   medians.
// The page's clock ticks in whole milliseconds: the small case is timed in
// batches of calls made one after another, and each batch gives one figure.
//   KORVANE_BINARY=<path> tsx e2e/desktop/bridge.bench.ts   (inside xvfb-run + dbus-run-session)
import { spawn } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { memoryMiB, programProcesses } from "./processes";
import { freshEnvironment, korvaneBinary } from "./program";
import { Driver } from "./webdriver";

type Case = { name: string; cmd: string; args: string; warmup: number; runs: number; batch: number };

const megabyte = `"x".repeat(1024 * 1024)`;
const persistence = "korvane_set_main_window_state_persistence";
const cases: Case[] = [
  { name: "small call", cmd: persistence, args: `{ enabled: true }`, warmup: 200, runs: 50, batch: 100 },
  { name: "1 MB text each way", cmd: persistence, args: `{ enabled: ${megabyte} }`, warmup: 5, runs: 50, batch: 1 },
  {
    name: "1 MB in, small answer",
    cmd: persistence,
    args: `{ enabled: true, padding: ${megabyte} }`,
    warmup: 5,
    runs: 50,
    batch: 1,
  },
];
// The page's wrappers hand file contents over as the file itself or a
// Uint8Array; a plain array of numbers (as a reply hands them back) is sent too.
// The 64 MB call comes first, in a fresh page, for its memory figures.
const uploads = [
  { name: "64 MB upload argument", size: 64e6, runs: 1, form: "bytes" },
  { name: "1 MB upload argument", size: 1 << 20, runs: 10, form: "bytes" },
  { name: "20 MB upload argument", size: 20 << 20, runs: 3, form: "bytes" },
  { name: "20 MB upload argument, array of numbers", size: 20 << 20, runs: 3, form: "numbers" },
  { name: "64 MB upload argument, a file", size: 64e6, runs: 3, form: "file" },
];

function stats(times: number[]) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  const mean = times.reduce((a, b) => a + b, 0) / times.length;
  return { median_ms: +at(0.5).toFixed(3), p95_ms: +at(0.95).toFixed(3), mean_ms: +mean.toFixed(3) };
}

// The page-side work timed against both programs: `api` makes the calls.
type FloorCase = {
  name: string;
  kind: "small" | "textIn" | "textBoth" | "upload";
  size?: number;
  warmup: number;
  runs: number;
  batch: number;
};
const floorCases: FloorCase[] = [
  { name: "small call", kind: "small", warmup: 100, runs: 10, batch: 50 },
  { name: "1 MB in, small answer", kind: "textIn", warmup: 2, runs: 8, batch: 1 },
  { name: "1 MB each way", kind: "textBoth", warmup: 2, runs: 8, batch: 1 },
  { name: "20 MB upload", kind: "upload", size: 20e6, warmup: 1, runs: 3, batch: 1 },
  { name: "64 MB upload", kind: "upload", size: 64e6, warmup: 0, runs: 2, batch: 1 },
];
const floorRounds = 3;
const runCases = `async (api, cases) => {
  const megabyte = "x".repeat(1024 * 1024);
  const out = {};
  for (const c of cases) {
    let bytes = null;
    if (c.kind === "upload") {
      bytes = new Uint8Array(c.size);
      for (let i = 0; i < c.size; i++) bytes[i] = (Math.imul(i, 2654435761) >>> 24) & 255;
    }
    const call = () => c.kind === "upload" ? api.upload(bytes) : c.kind === "small" ? api.small() : api[c.kind](megabyte);
    for (let i = 0; i < c.warmup; i++) await call();
    const times = [];
    for (let i = 0; i < c.runs; i++) {
      const start = performance.now();
      for (let j = 0; j < c.batch; j++) await call();
      times.push((performance.now() - start) / c.batch);
    }
    out[c.name] = times;
  }
  return out;
}`;
const korvaneApi = `(() => {
  const call = (cmd, args) => window.__KORVANE__.invoke(cmd, args).catch((e) => e);
  const persistence = ${JSON.stringify(persistence)};
  return {
    small: () => call(persistence, { enabled: true }),
    textIn: (text) => call(persistence, { enabled: true, padding: text }),
    textBoth: (text) => call(persistence, { enabled: text }),
    upload: (bytes) => call("korvane_chat_attachment_upload",
      { accessToken: "bench", file: { name: "bench.bin", contentType: "application/octet-stream", bytes } }),
  };
})()`;
const floorApi = `(() => {
  const handler = window.webkit.messageHandlers.floor;
  const post = (text) => handler.postMessage(text).then(JSON.parse);
  return {
    small: () => post("s" + JSON.stringify({ enabled: true })),
    textIn: (text) => post("s" + JSON.stringify({ enabled: true, padding: text })),
    textBoth: (text) => post("e" + JSON.stringify({ enabled: text })),
    upload: (bytes) => fetch("/echo", { method: "POST", body: bytes }).then((r) => r.text()),
  };
})()`;

// One round in the floor program: it runs the cases at its start and prints their times.
async function floorRound(): Promise<Record<string, number[]>> {
  const binary = process.env.KORVANE_FLOOR_BRIDGE ?? join(dirname(korvaneBinary()), "bench", "minimal_bridge");
  const script = join(mkdtempSync(join(tmpdir(), "korvane-floor-")), "floor.js");
  writeFileSync(
    script,
    `(${runCases})(${floorApi}, ${JSON.stringify(floorCases)})
       .then((times) => window.webkit.messageHandlers.floor.postMessage("r" + JSON.stringify(times)));`,
  );
  const child = spawn(binary, [script], { stdio: ["ignore", "pipe", "ignore"] });
  let output = "";
  child.stdout.on("data", (chunk: Buffer) => (output += chunk.toString()));
  const code = await new Promise<number | null>((done) => child.once("exit", done));
  const line = output.split("\n").find((l) => l.startsWith("{"));
  if (!line) throw new Error(`the floor program ended (${code}) without its times`);
  return JSON.parse(line) as Record<string, number[]>;
}

const median = (times: number[]) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)]!;

const driver = await Driver.start(freshEnvironment("bench").env);
try {
  const session = await driver.session(korvaneBinary());
  await session.waitFor("the bridge", () => session.execute<boolean>("return typeof window.__KORVANE__ === 'object';"));
  await new Promise((r) => setTimeout(r, 2000));
  await session.setScriptTimeout(900_000);
  // Nothing listens on the discard port: every upload fails at its HTTP call.
  await session.executeAsync(
    `const done = arguments[0];
     window.__KORVANE__.invoke("korvane_set_base_url", { baseUrl: "http://127.0.0.1:9" }).then(done, (e) => done(String(e)));`,
  );
  const watched = () => programProcesses(driver.pid ?? 0);
  for (const u of uploads) {
    // The peak is this call's own: the page's start is forgotten.
    if (u === uploads[0]) for (const p of watched()) writeFileSync(`/proc/${p.pid}/clear_refs`, "5");
    const result = await session.executeAsync<{ times: number[]; stalls: number[]; answer: string } | string>(
      `const [size, runs, form, done] = arguments;
       (async () => {
         let bytes = new Uint8Array(size);
         for (let i = 0; i < size; i++) bytes[i] = (Math.imul(i, 2654435761) >>> 24) & 255;
         if (form === "numbers") bytes = Array.from(bytes);
         if (form === "file") bytes = new File([bytes], "bench.bin");
         const args = { accessToken: "bench", file: { name: "bench.bin", contentType: "application/octet-stream", bytes } };
         const times = [], stalls = [];
         let answer = "";
         for (let i = 0; i < runs; i++) {
           let settled = false;
           const start = performance.now();
           const call = window.__KORVANE__.invoke("korvane_chat_attachment_upload", args)
             .then((v) => { answer = "ok " + JSON.stringify(v).slice(0, 80); }, (e) => { answer = JSON.stringify(e).slice(0, 120); })
             .finally(() => { settled = true; });
           let last = performance.now(), stall = 0;
           while (!settled) {
             await Promise.race([window.__KORVANE__.invoke("bench_ping").catch(() => undefined), call]);
             const now = performance.now();
             stall = Math.max(stall, now - last);
             last = now;
           }
           await call;
           times.push(performance.now() - start);
           stalls.push(stall);
         }
         return { times, stalls, answer };
       })().then(done, (e) => done(String(e)));`,
      u.size,
      u.runs,
      u.form,
    );
    if (typeof result === "string") throw new Error(`${u.name}: ${result}`);
    const line: Record<string, unknown> = {
      case: u.name,
      calls: u.runs,
      ...stats(result.times),
      longest_main_thread_stall_ms: +Math.max(...result.stalls).toFixed(1),
      answer: result.answer,
    };
    if (u === uploads[0]) {
      for (const p of watched()) line[`${p.name}_MiB`] = memoryMiB(p.pid);
    }
    console.log(JSON.stringify(line));
  }
  for (const c of cases) {
    const times = await session.executeAsync<number[]>(
      `const [cmd, warmup, runs, batch, done] = arguments;
       const args = ${c.args};
       const call = () => window.__KORVANE__.invoke(cmd, args).catch(() => undefined);
       (async () => {
         for (let i = 0; i < warmup; i++) await call();
         const times = [];
         for (let i = 0; i < runs; i++) {
           const start = performance.now();
           for (let j = 0; j < batch; j++) await call();
           times.push((performance.now() - start) / batch);
         }
         return times;
       })().then(done, (e) => done(String(e)));`,
      c.cmd,
      c.warmup,
      c.runs,
      c.batch,
    );
    if (!Array.isArray(times)) throw new Error(`${c.name}: ${String(times)}`);
    console.log(JSON.stringify({ case: c.name, calls: c.runs * c.batch, ...stats(times) }));
  }

  // The bridge against its floor, rounds alternating between the two programs.
  const ours: Record<string, number[]> = {};
  const floor: Record<string, number[]> = {};
  for (let round = 0; round < floorRounds; round++) {
    const times = await session.executeAsync<Record<string, number[]> | string>(
      `const done = arguments[0];
       (${runCases})(${korvaneApi}, ${JSON.stringify(floorCases)}).then(done, (e) => done(String(e)));`,
    );
    if (typeof times === "string") throw new Error(`floor cases in the program: ${times}`);
    const bare = await floorRound();
    for (const c of floorCases) {
      (ours[c.name] ??= []).push(...times[c.name]!);
      (floor[c.name] ??= []).push(...bare[c.name]!);
    }
  }
  for (const c of floorCases) {
    const [a, b] = [median(ours[c.name]!), median(floor[c.name]!)];
    console.log(
      JSON.stringify({
        case: `against the floor: ${c.name}`,
        calls: ours[c.name]!.length * c.batch,
        median_ms: +a.toFixed(3),
        floor_median_ms: +b.toFixed(3),
        ratio: +(a / b).toFixed(2),
      }),
    );
  }

  await session.close().catch(() => undefined);
} finally {
  await driver.stop();
}
