// The login across restarts of the real program: signed in, it quits and starts again still signed in,
// through the refresh token in a real keychain daemon; signed out, it starts again at the sign-in screen.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/session.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";
import { korvaneBinary, repoRoot } from "./program";
import { Driver, type Session } from "./webdriver";

const run = promisify(execFile);
const applicationId = "dev.korvane.desktop";

async function nameOwned(name: string): Promise<boolean> {
  const { stdout } = await run("dbus-send", [
    "--session",
    "--print-reply",
    "--dest=org.freedesktop.DBus",
    "/org/freedesktop/DBus",
    "org.freedesktop.DBus.NameHasOwner",
    `string:${name}`,
  ]);
  return stdout.includes("boolean true");
}

async function until(what: string, probe: () => Promise<boolean>, timeoutMs = 20_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await probe().catch(() => false)) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// The keychain of this session bus: its login keyring created with a password and unlocked.
async function startKeyring(env: NodeJS.ProcessEnv): Promise<ChildProcess> {
  const daemon = spawn("gnome-keyring-daemon", ["--unlock", "--components=secrets", "--foreground"], {
    env,
    stdio: ["pipe", "ignore", "inherit"],
  });
  daemon.stdin?.end("korvane-test");
  await until("the keyring daemon", () => nameOwned("org.freedesktop.secrets"));
  return daemon;
}

function startDevServer(): Promise<{ child: ChildProcess; url: string }> {
  const child = spawn(resolve(repoRoot, "node_modules/.bin/tsx"), ["src/main.ts", "--port", "0", "--test"], {
    cwd: resolve(repoRoot, "devserver"),
    stdio: ["ignore", "pipe", "inherit"],
    detached: true,
  });
  return new Promise((done, fail) => {
    let output = "";
    const timer = setTimeout(() => fail(new Error(`devserver did not start: ${output}`)), 20_000);
    child.stdout?.on("data", (chunk: Buffer) => {
      output += chunk.toString();
      const match = /listening on (http:\/\/\S+)/.exec(output);
      if (match?.[1]) {
        clearTimeout(timer);
        done({ child, url: match[1] });
      }
    });
  });
}

describe("the login across restarts", () => {
  let keyring: ChildProcess;
  let devserver: { child: ChildProcess; url: string };
  let driver: Driver;

  const control = async (path: string, init?: RequestInit) => fetch(`${devserver.url}/__control/${path}`, init);
  const postsTo = async (path: string): Promise<unknown[]> =>
    (await control(`requests?method=POST&pathPrefix=${encodeURIComponent(path)}`)).json() as Promise<unknown[]>;

  before(async () => {
    const home = mkdtempSync(join(tmpdir(), "korvane-session-"));
    const runtime = join(home, "run");
    mkdirSync(runtime);
    chmodSync(runtime, 0o700);
    // One set of folders for every launch: the page's storage and the keyring outlive the program.
    const env = {
      ...process.env,
      XDG_CONFIG_HOME: join(home, "config"),
      XDG_DATA_HOME: join(home, "data"),
      XDG_CACHE_HOME: join(home, "cache"),
      XDG_RUNTIME_DIR: runtime,
    };
    keyring = await startKeyring(env);
    devserver = await startDevServer();
    driver = await Driver.start(env);
  });

  after(async () => {
    await driver?.stop();
    if (devserver?.child.pid) process.kill(-devserver.child.pid, "SIGTERM");
    keyring?.kill("SIGTERM");
  });

  // Starts the program and waits for its page.
  async function launch(): Promise<Session> {
    const session = await driver.session(korvaneBinary());
    await session.waitFor("the page", () => session.execute<boolean>("return !!document.querySelector('main');"));
    return session;
  }

  // Ends the session, which quits the program, and waits until it is gone.
  async function quit(session: Session): Promise<void> {
    await session.close();
    await until("the program to quit", async () => !(await nameOwned(applicationId)));
  }

  async function visible(session: Session, css: string): Promise<boolean> {
    return session.execute<boolean>(
      "const el = document.querySelector(arguments[0]); return !!el && !el.closest('[inert]');",
      css,
    );
  }

  async function clickButton(session: Session, label: string, scope = "body"): Promise<void> {
    await session.waitFor(`the button ${label}`, () =>
      session.execute<boolean>(
        `const [scope, label] = arguments;
         const button = [...document.querySelectorAll(scope + " button")].find((b) => b.textContent.trim() === label && !b.disabled);
         if (!button) return false;
         button.click();
         return true;`,
        scope,
        label,
      ),
    );
  }

  test("signed in, a restart keeps the login; signed out, a restart asks again", async () => {
    let session = await launch();
    await session.waitFor("the connect form", () => visible(session, "#korvane-url"));
    await session.type(await session.find("#korvane-url"), devserver.url);
    await clickButton(session, "Continue");
    await session.waitFor("the sign-in form", () =>
      session.execute<boolean>("const el = document.querySelector('#login-email'); return !!el && !el.disabled;"),
    );
    await session.type(await session.find("#login-email"), "demo@korvane.local");
    await session.type(await session.find("#login-password"), "demo-password");
    await clickButton(session, "Continue");
    await session.waitFor("the signed-in layout", () => visible(session, "[aria-label='Korvane intelligence hub']"));
    // In the desktop the refresh token is kept only in the keychain.
    const record = await session.execute<string | null>("return localStorage.getItem('korvane.auth.v1');");
    assert.ok(record);
    assert.equal(JSON.parse(record).refresh_token, undefined);
    await quit(session);

    assert.equal((await postsTo("/v1/auth/refresh")).length, 0);
    session = await launch();
    await session.waitFor(
      "the restored layout",
      () => visible(session, "[aria-label='Korvane intelligence hub']"),
      30_000,
    );
    assert.equal((await postsTo("/v1/auth/refresh")).length, 1);
    assert.equal((await postsTo("/v1/auth/login")).length, 1);

    await session.click(await session.find(".profile-trigger"));
    await session.waitFor("the account menu", () => visible(session, "[role='menu']"));
    await session.execute(
      "[...document.querySelectorAll(\"[role='menuitem']\")].find((item) => item.textContent.trim() === 'Log out').click();",
    );
    await clickButton(session, "Log out", "[aria-label='Confirm log out']");
    await session.waitFor("the connect form again", () =>
      session.execute<boolean>(
        "const el = document.querySelector('#korvane-url'); return !!el && el.value === arguments[0];",
        devserver.url,
      ),
    );
    assert.equal((await postsTo("/v1/auth/logout")).length, 1);
    await quit(session);

    session = await launch();
    await session.waitFor(
      "the sign-in screen",
      () => session.execute<boolean>("const el = document.querySelector('#login-email'); return !!el && !el.disabled;"),
      30_000,
    );
    assert.equal(await visible(session, "[aria-label='Korvane intelligence hub']"), false);
    assert.equal((await postsTo("/v1/auth/refresh")).length, 1);
    await quit(session);
  });
});
