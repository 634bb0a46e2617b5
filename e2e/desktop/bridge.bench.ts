// Bridge round trips in the real program, timed inside the page. Prints one
// JSON line per case:
// - a small synchronous command, 1 MB of text each way (a 1 MB value the
//   argument reader refuses and quotes back), 1 MB in with a small answer;
// - the chat attachment upload with files of 1, 20 and 64 MB as the JSON array
//   of byte values (the service is unreachable, so the time is the bridge's
//   and the argument reader's); during each upload the page pings the shell
//   with an unknown command name, which the shell answers on its main thread,
//   and the longest wait for a ping is the main thread's longest stall;
// - the peak (during the 64 MB call alone) and current memory of the program
//   and its web process after the 64 MB call.
// The page's clock ticks in whole milliseconds: the small case is timed in
// batches of calls made one after another, and each batch gives one figure.
//   KORVANE_BINARY=<path> tsx e2e/desktop/bridge.bench.ts   (inside xvfb-run + dbus-run-session)
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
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
// The page's wrappers hand file contents over as a Uint8Array; a plain array
// of numbers (as a reply hands them back) is sent too.
// The 64 MB call comes first, in a fresh page, for its memory figures.
const uploads = [
  { name: "64 MB upload argument", size: 64 << 20, runs: 1, numbers: false },
  { name: "1 MB upload argument", size: 1 << 20, runs: 10, numbers: false },
  { name: "20 MB upload argument", size: 20 << 20, runs: 3, numbers: false },
  { name: "20 MB upload argument, array of numbers", size: 20 << 20, runs: 3, numbers: true },
];

function stats(times: number[]) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  const mean = times.reduce((a, b) => a + b, 0) / times.length;
  return { median_ms: +at(0.5).toFixed(3), p95_ms: +at(0.95).toFixed(3), mean_ms: +mean.toFixed(3) };
}

function descendants(root: number): { pid: number; name: string }[] {
  const parents = new Map<number, number[]>();
  const names = new Map<number, string>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      names.set(Number(entry), name);
      parents.set(ppid, [...(parents.get(ppid) ?? []), Number(entry)]);
    } catch {
      // Gone meanwhile.
    }
  }
  const out: { pid: number; name: string }[] = [];
  const walk = (pid: number) => {
    for (const child of parents.get(pid) ?? []) {
      out.push({ pid: child, name: names.get(child) ?? "" });
      walk(child);
    }
  };
  walk(root);
  return out;
}

function memoryMiB(pid: number): { peak: number; now: number } {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const kb = (key: string) => Number(new RegExp(`${key}:\\s+(\\d+)`).exec(status)?.[1] ?? 0);
  return { peak: Math.round(kb("VmHWM") / 1024), now: Math.round(kb("VmRSS") / 1024) };
}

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
  const watched = () =>
    descendants(driver.pid ?? 0).filter((p) => p.name === "korvane" || p.name.startsWith("WebKitWebProces"));
  for (const u of uploads) {
    // The peak is this call's own: the page's start is forgotten.
    if (u === uploads[0]) for (const p of watched()) writeFileSync(`/proc/${p.pid}/clear_refs`, "5");
    const result = await session.executeAsync<{ times: number[]; stalls: number[]; answer: string } | string>(
      `const [size, runs, numbers, done] = arguments;
       (async () => {
         let bytes = new Uint8Array(size);
         for (let i = 0; i < size; i++) bytes[i] = (Math.imul(i, 2654435761) >>> 24) & 255;
         if (numbers) bytes = Array.from(bytes);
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
      u.numbers,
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

  await session.close().catch(() => undefined);
} finally {
  await driver.stop();
}
