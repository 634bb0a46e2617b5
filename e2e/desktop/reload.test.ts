// The page reloaded in the real program under Xvfb: the program and its web
// process go as idle as before the reload, and events reach the new document.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/reload.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { cpuTicks, programProcesses } from "./processes";
import { freshEnvironment, korvaneBinary } from "./program";
import { Driver, type Session } from "./webdriver";

// CPU is sampled over windows of this length; a window counts as idle at or
// below 1.2 times the first document's idle figure, or this many ticks (0.3 s
// of CPU in 3 s), whichever is larger, so that a quiet machine's few ticks do
// not make the bound a matter of noise.
const windowMs = 3000;
const floorTicks = 30;
// How long a reloaded page may take to settle before it counts as never idle.
const settleWindows = 15;

let driver: Driver;
let session: Session;

const ticksOver = async (ms: number) => {
  const processes = programProcesses(driver.pid ?? 0);
  const start = cpuTicks(processes);
  await new Promise((r) => setTimeout(r, ms));
  return cpuTicks(processes) - start;
};

// Reloads as the route error page does and waits for the new document's bridge.
async function reload(): Promise<void> {
  await session.execute("window.__oldDocument = true; window.location.reload();");
  await session.waitFor(
    "the reloaded page",
    () =>
      session.execute<boolean>(
        `return !window.__oldDocument && document.readyState === "complete" && typeof window.__KORVANE__ === "object";`,
      ),
    60_000,
  );
}

// The first idle window within the settling time, or a failure naming the windows seen.
async function settlesWithin(allowed: number, label: string): Promise<number> {
  const seen: number[] = [];
  for (let i = 0; i < settleWindows; i++) {
    const ticks = await ticksOver(windowMs);
    if (ticks <= allowed) return ticks;
    seen.push(ticks);
  }
  assert.fail(`${label}: never idle (at most ${allowed} ticks per ${windowMs} ms); windows: ${seen.join(", ")}`);
}

describe("the desktop program after the page reloads", () => {
  before(async () => {
    driver = await Driver.start(freshEnvironment("reload").env);
    session = await driver.session(korvaneBinary());
    await session.waitFor(
      "the bridge",
      () =>
        session.execute<boolean>(
          `return document.readyState === "complete" && typeof window.__KORVANE__ === "object";`,
        ),
      60_000,
    );
  });

  after(async () => {
    await session?.close().catch(() => undefined);
    await driver?.stop();
  });

  test("is as idle after one and after three reloads as before them", async (t) => {
    // The first document's figure: the quietest of a few windows once it has started.
    const first = Math.min(await ticksOver(windowMs), await ticksOver(windowMs), await ticksOver(windowMs));
    const allowed = Math.max(Math.ceil(1.2 * first), floorTicks);
    await reload();
    const once = await settlesWithin(allowed, "after one reload");
    await reload();
    await reload();
    const thrice = await settlesWithin(allowed, "after three reloads");
    t.diagnostic(
      `CPU ticks per ${windowMs} ms idle: first document ${first}, after one reload ${once}, after three ${thrice}`,
    );
  });

  test("delivers an event sent after a reload to the new document", async () => {
    await reload();
    await session.setScriptTimeout(30_000);
    // Cancelling speech (nothing records) answers with the recording state as an event.
    const payload = await session.executeAsync(
      `const done = arguments[0];
       const stop = window.__KORVANE__.listen("speech://recording-state", (payload) => { stop(); done(payload); });
       window.__KORVANE__.invoke("speech_cancel").catch((e) => done("failed: " + String(e)));`,
    );
    assert.deepEqual(payload, { status: "idle" });
  });
});
