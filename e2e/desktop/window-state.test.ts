// The main window's size and place across restarts of the real program under
// Xvfb, signed in to the devserver through the page; and a second launch with
// a korvane:// link reaching the running instance.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/window-state.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { after, afterEach, before, describe, test } from "node:test";
import {
  clickOnSignedOutScreen,
  freshEnvironment,
  geometry,
  korvaneBinary,
  startDesktop,
  windowId,
  windowStateFile,
  type Desktop,
  type Geometry,
} from "./program";
import { type Session, waitBoundMs } from "./webdriver";

const placed: Geometry = { x: 140, y: 90, width: 1240, height: 820 };

const sameGeometry = (a: Geometry, b: Geometry) =>
  a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;

// What must not happen has no event to wait for: the checks that nothing
// changed look again after the window had time to do it.
function settle(ms = 1000): Promise<void> {
  return new Promise((r) => setTimeout(r, ms));
}

describe("the main window's state", () => {
  let desktop: Desktop;
  let env: NodeJS.ProcessEnv;
  let stateFile: string;

  const savedState = (): unknown => (existsSync(stateFile) ? JSON.parse(readFileSync(stateFile, "utf8")) : null);

  let open: Session | undefined;

  async function launch(): Promise<Session> {
    const session = await desktop.launch();
    open = session;
    await session.waitFor("the bridge", () =>
      session.execute<boolean>("return typeof window.__KORVANE__ === 'object';"),
    );
    return session;
  }

  // The page has settled into its signed-out screens (and window size).
  function startScreen(session: Session): Promise<string> {
    return session.waitFor("a start screen", () =>
      session.execute<string | null>(
        `if (document.querySelector("#login-email")) return "sign-in";
         if (document.querySelector("form #korvane-url")) return "connect";
         if (document.querySelector(".chat-panel")) return "signed-in";
         return null;`,
      ),
    );
  }

  // Through the page's own screens: the server's URL, then the demo account.
  // A later launch restores the session from the keychain by itself.
  async function signIn(session: Session): Promise<void> {
    const screen = await startScreen(session);
    if (screen === "connect") {
      const url = await session.find("#korvane-url");
      await session.clear(url);
      await session.type(url, desktop.server.url);
      await clickOnSignedOutScreen(session, "form button[type=submit]");
      await session.waitFor("the sign-in screen", () =>
        session.execute<boolean>(`return !!document.querySelector("#login-email");`),
      );
    }
    if (screen !== "signed-in") {
      await session.type(await session.find("#login-email"), "demo@korvane.local");
      await session.type(await session.find("#login-password"), "demo-password");
      await clickOnSignedOutScreen(session, "form button[type=submit]");
    }
    // Signed in: the start screens are gone and the signed-in minimum applies.
    await session.waitFor(
      "the signed-in window",
      () =>
        session.execute<boolean>(
          `return !document.querySelector("#login-email") && !document.querySelector("#korvane-url")
             && window.innerWidth >= 900 && window.innerHeight >= 640;`,
        ),
      2 * waitBoundMs,
    );
  }

  before(async () => {
    // Signing in stores the refresh token; without an unlocked keyring that waits on a prompt.
    const fresh = freshEnvironment("window-state");
    env = fresh.env;
    stateFile = windowStateFile(fresh);
    desktop = await startDesktop(fresh);
  });

  // A failed test must not leave its program running: the driver holds one session at a time.
  afterEach(async () => {
    await open?.close().catch(() => undefined);
    open = undefined;
  });

  after(async () => {
    await desktop?.stop();
  });

  test("a window moved and resized while signed in comes back where it was, after a restart and after signing in again", async () => {
    const first = await launch();
    await signIn(first);
    // With nothing saved yet, signing in ends by bringing the window to its default size.
    await first.waitFor("the default signed-in size", async () => {
      const { width, height } = geometry();
      return width === 1100 && height === 760;
    });
    execFileSync("xdotool", ["windowmove", windowId(), String(placed.x), String(placed.y)]);
    execFileSync("xdotool", ["windowsize", windowId(), String(placed.width), String(placed.height)]);
    await first.waitFor("the placed window", async () => sameGeometry(geometry(), placed));
    const saved = { ...placed, maximized: false };
    await first.waitFor("the saved state", async () => JSON.stringify(savedState()) === JSON.stringify(saved));
    await first.close();

    const second = await launch();
    await signIn(second);
    await second.waitFor("the restored window", async () => sameGeometry(geometry(), placed));
    await settle();
    assert.deepEqual(geometry(), placed);
    assert.deepEqual(savedState(), saved);

    // Signed out, the page shrinks the window; signing in again raises the
    // minimum size before it restores the state: the window must not come
    // back at that intermediate size.
    await second.click(await second.find(".profile-trigger"));
    await second.click(await second.find(".profile-menu .profile-menu-item:last-child"));
    await second.click(await second.find(".logout-confirm-actions .auth-button.submit"));
    await second.waitFor("the shrunk signed-out window", async () => geometry().width < 900);
    await signIn(second);
    await second.waitFor("the window restored again", async () => sameGeometry(geometry(), placed));
    await settle();
    assert.deepEqual(geometry(), placed);
    assert.deepEqual(savedState(), saved);
  });

  test("a minimum raised above the window's size grows it without saving that size", async () => {
    const session = await launch();
    // The page's own sizing is done first: signed out, the window is at most the
    // signed-out target size; signed in (the last test left a session), it is
    // where the saved state put it.
    const screen = await startScreen(session);
    await session.waitFor("the page's window size", async () => {
      const now = geometry();
      if (screen !== "signed-in") return now.width <= 620 && now.height <= 680;
      const state = savedState() as Geometry | null;
      return state !== null && sameGeometry(now, state);
    });
    const call = (cmd: string, args: Record<string, unknown> = {}) =>
      session.executeAsync(
        `const [cmd, args, done] = arguments;
         window.__KORVANE__.invoke(cmd, args).then(done, (e) => done({ failed: String(e) }));`,
        cmd,
        args,
      );
    await call("korvane_set_main_window_state_persistence", { enabled: true });
    await call("plugin:window|set_min_size", { width: 500, height: 500 });
    await call("plugin:window|set_size", { width: 1000, height: 700 });
    await session.waitFor("the wide window", async () => geometry().width === 1000);
    const saved = await session.waitFor("the wide size to be saved", async () => {
      const state = savedState() as Geometry | null;
      return state?.width === 1000 && state.height === 700 ? state : null;
    });
    // Below the signed-in minimum: not saved.
    await call("plugin:window|set_size", { width: 600, height: 700 });
    await session.waitFor("the narrow window", async () => geometry().width === 600);

    await call("plugin:window|set_min_size", { width: 900, height: 640 });
    await session.waitFor("the grown window", async () => geometry().width === 900);
    await settle(500);
    assert.deepEqual(savedState(), saved);

    // A resize by the user right after is saved as ever.
    execFileSync("xdotool", ["windowsize", windowId(), "1010", "720"]);
    await session.waitFor("the user's size to be saved", async () => {
      const state = savedState() as Geometry | null;
      return state?.width === 1010 && state?.height === 720;
    });
  });

  test("a second launch with a korvane:// link hands it to the running instance", async () => {
    const session = await launch();
    const second = spawn(korvaneBinary(), ["korvane://integrations/google/connected"], {
      env,
      stdio: "ignore",
    });
    const status = await new Promise<number | null>((done) => {
      const timer = setTimeout(() => {
        second.kill("SIGKILL");
        done(null);
      }, waitBoundMs);
      second.on("exit", (code) => {
        clearTimeout(timer);
        done(code);
      });
    });
    assert.equal(status, 0);
    await session.waitFor("the link in the running instance's log", async () =>
      desktop.driver.output().includes("korvane deep link: received 1 link(s)"),
    );
    assert.equal(await session.execute("return typeof window.__KORVANE__;"), "object");
  });
});
