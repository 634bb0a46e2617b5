// Bridge round trips in the real program, timed inside the page: a small
// command (greet), greet with a 1 MB name (1 MB each way), and a 1 MB argument
// with a small answer (an ignored extra key). Prints one JSON line per case.
// The page's clock ticks in whole milliseconds: the small case is timed in
// batches of calls made one after another, and each batch gives one figure.
//   KORVANE_BINARY=<path> tsx e2e/desktop/bridge.bench.ts   (inside xvfb-run + dbus-run-session)
import { freshEnvironment, korvaneBinary } from "./program";
import { Driver } from "./webdriver";

type Case = { name: string; cmd: string; args: string; warmup: number; runs: number; batch: number };

const megabyte = `"x".repeat(1024 * 1024)`;
const cases: Case[] = [
  { name: "greet", cmd: "greet", args: `{ name: "bench" }`, warmup: 200, runs: 50, batch: 100 },
  { name: "greet, 1 MB name", cmd: "greet", args: `{ name: ${megabyte} }`, warmup: 5, runs: 50, batch: 1 },
  {
    name: "1 MB argument, small answer",
    cmd: "korvane_set_main_window_state_persistence",
    args: `{ enabled: true, padding: ${megabyte} }`,
    warmup: 5,
    runs: 50,
    batch: 1,
  },
];

const driver = await Driver.start(freshEnvironment("bench").env);
try {
  const session = await driver.session(korvaneBinary());
  await session.waitFor("the bridge", () => session.execute<boolean>("return typeof window.__KORVANE__ === 'object';"));
  await new Promise((r) => setTimeout(r, 2000));
  await session.setScriptTimeout(300_000);
  for (const c of cases) {
    const times = await session.executeAsync<number[]>(
      `const [cmd, warmup, runs, batch, done] = arguments;
       const args = ${c.args};
       (async () => {
         for (let i = 0; i < warmup; i++) await window.__KORVANE__.invoke(cmd, args);
         const times = [];
         for (let i = 0; i < runs; i++) {
           const start = performance.now();
           for (let j = 0; j < batch; j++) await window.__KORVANE__.invoke(cmd, args);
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
    const sorted = [...times].sort((a, b) => a - b);
    const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
    const mean = times.reduce((a, b) => a + b, 0) / times.length;
    console.log(
      JSON.stringify({
        case: c.name,
        calls: c.runs * c.batch,
        median_ms: +at(0.5).toFixed(3),
        p95_ms: +at(0.95).toFixed(3),
        mean_ms: +mean.toFixed(3),
        calls_per_s: Math.round(1000 / mean),
      }),
    );
  }
  await session.close().catch(() => undefined);
} finally {
  await driver.stop();
}
