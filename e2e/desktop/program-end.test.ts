// The program ends as it should, never by a crash, where its ends crashed: the keychain's prompt cancelled and
// Continue pressed again, time after time, with each prompt answered only after the web engine has let its
// script context go idle; and the window closed while answers to the page are still on their way. Each run
// of the program goes through exit-status.sh, which notes how it ended.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/program-end.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";
import { startDevServer, type RunningDevServer } from "./devserver";
import { startKeyringWithoutCollection, startPrompter, until, type Prompter } from "./keyring";
import {
  clickOnSignedOutScreen,
  freshEnvironment,
  korvaneBinary,
  signIn,
  startDesktop,
  startProgram,
  usable,
  type Desktop,
  type FreshEnvironment,
  type Program,
} from "./program";
import { type Session, waitBoundMs } from "./webdriver";

const wrapper = fileURLToPath(new URL("./exit-status.sh", import.meta.url));
const perturbSource = fileURLToPath(new URL("./perturb-only-here.c", import.meta.url));
const hub = "[aria-label='Korvane intelligence hub']";

// The environment with the wrapper's settings, the exit statuses noted so far, and an end for every run still
// going (a failed step can leave one behind, which would take the next launch's place on the session bus). The
// program's heap is the system's, with freed memory overwritten: memory used amiss (a script value read by
// another JavaScript VM than its own, say) then ends the program far more often than it would go unseen.
function noted(fresh: FreshEnvironment): { fresh: FreshEnvironment; statuses: () => string[]; end: () => void } {
  const file = join(fresh.home, "exit-statuses");
  const library = join(fresh.home, "perturb-only-here.so");
  execFileSync("cc", ["-shared", "-fPIC", "-o", library, perturbSource]);
  fresh.env.KORVANE_WRAPPED_BINARY = korvaneBinary();
  fresh.env.KORVANE_EXIT_FILE = file;
  fresh.env.KORVANE_MALLOC_PERTURB = "165";
  fresh.env.KORVANE_PERTURB_LIBRARY = library;
  fresh.env.Malloc = "1";
  const lines = (path: string) => (existsSync(path) ? readFileSync(path, "utf8").trim().split("\n") : []);
  const end = () => {
    for (const pid of lines(`${file}.pids`)) {
      try {
        process.kill(Number(pid), "SIGKILL");
      } catch {
        // Ended already.
      }
    }
  };
  return { fresh, statuses: () => lines(file), end };
}

// Runs `steps`; when they fail because the program ended, says how it ended.
async function whileRunning(statuses: () => string[], steps: () => Promise<void>): Promise<void> {
  try {
    await steps();
  } catch (error) {
    await until("the program's exit status", async () => statuses().length > 0).catch(() => undefined);
    assert.deepEqual(statuses(), [], `the program ended during: ${String(error)}`);
    throw error;
  }
}

function windowShown(): boolean {
  try {
    execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Korvane"]);
    return true;
  } catch {
    return false;
  }
}

describe("the keychain's prompt cancelled, then Continue again", () => {
  // Longer than the web engine keeps its idle script context (10 to 20 s): each answer to the page comes
  // after the engine has made a new one.
  const answerAfterMs = 22_000;
  const cancels = 6;
  let prompter: Prompter | undefined;
  let server: RunningDevServer | undefined;
  let program: Program | undefined;
  let endRuns: (() => void) | undefined;

  after(async () => {
    endRuns?.();
    await program?.stop();
    server?.stop();
    prompter?.process.kill("SIGTERM");
  });

  test(`${cancels} times in a row: the program goes on, and the next answer signs in`, async () => {
    const { fresh, statuses, end } = noted(freshEnvironment("keychain-cancel"));
    endRuns = end;
    const runtime = join(fresh.home, "run");
    mkdirSync(runtime);
    chmodSync(runtime, 0o700);
    const env = { ...fresh.env, XDG_RUNTIME_DIR: runtime };
    prompter = await startPrompter(env, answerAfterMs, [...Array<"cancel">(cancels).fill("cancel"), "password"]);
    const daemon = await startKeyringWithoutCollection(env);
    server = await startDevServer();
    program = await startProgram({ ...fresh, env });
    try {
      await whileRunning(statuses, async () => {
        const session = await program!.driver.session(wrapper);
        await session.waitFor("the connect form", () => usable(session, "form #korvane-url"));
        await session.type(await session.find("#korvane-url"), server!.url);
        await clickOnSignedOutScreen(session, "form button[type=submit]");
        await session.waitFor("the sign-in form", () => usable(session, "#login-email"));
        await session.type(await session.find("#login-email"), "demo@korvane.local");
        await session.type(await session.find("#login-password"), "demo-password");
        for (let cancelled = 0; cancelled < cancels; cancelled++) {
          // The sign-in shows the signed-in layout while the keychain asks; the cancel brings the form back.
          await clickOnSignedOutScreen(session, "form button[type=submit]");
          await until(
            `cancel ${cancelled + 1}`,
            async () => prompter!.lines.filter((line) => line.startsWith("cancelled")).length > cancelled,
            answerAfterMs + waitBoundMs,
          );
          assert.deepEqual(statuses(), []);
        }
        await clickOnSignedOutScreen(session, "form button[type=submit]");
        await session.waitFor("the signed-in layout", () => usable(session, hub), answerAfterMs + waitBoundMs);
        await session.close();
      });
      await until("the program to end", async () => statuses().length > 0);
      assert.deepEqual(statuses(), ["0"]);
    } finally {
      daemon.kill("SIGTERM");
    }
  });
});

describe("the window closed while answers are on their way", () => {
  const rounds = 4;
  let desktop: Desktop | undefined;
  let endRuns: (() => void) | undefined;

  after(async () => {
    endRuns?.();
    await desktop?.stop();
  });

  const control = (path: string, init?: RequestInit) => fetch(`${desktop!.server.url}/__control${path}`, init);

  test(`${rounds} times in a row: each run ends with status 0`, async () => {
    const { fresh, statuses, end } = noted(freshEnvironment("close-in-flight"));
    endRuns = end;
    desktop = await startDesktop(fresh);
    let session: Session = await desktop.driver.session(wrapper);
    await whileRunning(statuses, () => signIn(session, desktop!.server.url));
    for (let round = 1; round <= rounds; round++) {
      // The server keeps its answers back until the window has gone.
      await control("/scripts", {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ path: "/v1/health", passThrough: true, hold: true, sticky: true }),
      });
      await session.execute(
        "for (let i = 0; i < 8; i++) window.__KORVANE__.invoke('korvane_health', {}).catch(() => {}); return 1;",
      );
      await until("the calls at the server", async () => {
        const { held } = (await (await control("/held")).json()) as { held: number };
        return held >= 3;
      });
      await session.close();
      await until("the window to close", async () => !windowShown());
      await control("/release", { method: "POST" });
      await control("/scripts", { method: "DELETE" });
      await until(`the end of run ${round}`, async () => statuses().length === round);
      assert.deepEqual(statuses(), Array(round).fill("0"));
      if (round === rounds) break;
      session = await desktop.driver.session(wrapper);
      await whileRunning(statuses, () =>
        session.waitFor("the restored layout", () => usable(session, hub), 2 * waitBoundMs).then(() => undefined),
      );
    }
  });
});
