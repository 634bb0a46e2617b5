// The login across restarts of the real program: signed in, it quits and starts again still signed in,
// through the refresh token in a real keychain daemon; signed out, it starts again at the sign-in screen.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/session.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { chmodSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { nameOwned, until } from "./keyring";
import { applicationId, freshEnvironment, openWorkspaceFile, signIn, startDesktop, type Desktop } from "./program";
import { type Session, waitBoundMs } from "./webdriver";

// The program with fresh folders and a runtime folder of its own, where its keychain daemon lives. One set of
// folders serves every launch: the page's storage and the keyring outlive the program.
async function startWithOwnKeychain(label: string): Promise<Desktop> {
  const fresh = freshEnvironment(label);
  const runtime = join(fresh.home, "run");
  mkdirSync(runtime);
  chmodSync(runtime, 0o700);
  return startDesktop({ ...fresh, env: { ...fresh.env, XDG_RUNTIME_DIR: runtime } });
}

describe("the login across restarts", () => {
  let desktop: Desktop;

  const control = async (path: string, init?: RequestInit) => fetch(`${desktop.server.url}/__control/${path}`, init);
  const postsTo = async (path: string): Promise<unknown[]> =>
    (await control(`requests?method=POST&pathPrefix=${encodeURIComponent(path)}`)).json() as Promise<unknown[]>;

  before(async () => {
    desktop = await startWithOwnKeychain("session");
  });

  after(async () => {
    await desktop?.stop();
  });

  // Starts the program and waits for its page.
  async function launch(): Promise<Session> {
    const session = await desktop.launch();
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
    await signIn(session, desktop.server.url);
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
      2 * waitBoundMs,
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
        desktop.server.url,
      ),
    );
    assert.equal((await postsTo("/v1/auth/logout")).length, 1);
    await quit(session);

    session = await launch();
    await session.waitFor(
      "the sign-in screen",
      () => session.execute<boolean>("const el = document.querySelector('#login-email'); return !!el && !el.disabled;"),
      2 * waitBoundMs,
    );
    assert.equal(await visible(session, "[aria-label='Korvane intelligence hub']"), false);
    assert.equal((await postsTo("/v1/auth/refresh")).length, 1);
    await quit(session);
  });
});

// An access token that runs out while signed in is renewed from the refresh token in the keychain: the
// program goes on working without signing in again.
describe("an expired access token", () => {
  let desktop: Desktop;

  before(async () => {
    desktop = await startWithOwnKeychain("token-renewal");
  });

  after(async () => {
    await desktop?.stop();
  });

  const control = async (path: string, init: RequestInit) =>
    fetch(`${desktop.server.url}/__control/${path}`, {
      ...init,
      headers: { "content-type": "application/json" },
    });

  // A minute of lifetime: the renewed token must outlive a slow machine's retry, the clock jump outlives the first.
  test("is renewed and the failed call made again: the folders load", async () => {
    const lifetime = await control("settings", {
      method: "PATCH",
      body: JSON.stringify({ access_token_ttl_seconds: 60 }),
    });
    assert.ok(lifetime.ok);
    const session = await desktop.launch();
    await signIn(session, desktop.server.url);
    // The server's clock moves past the token's lifetime.
    assert.ok((await control("clock", { method: "POST", body: JSON.stringify({ advanceSeconds: 120 }) })).ok);

    await openWorkspaceFile(session, "Welcome.md");
    const refreshes = (await (
      await fetch(
        `${desktop.server.url}/__control/requests?method=POST&pathPrefix=${encodeURIComponent("/v1/auth/refresh")}`,
      )
    ).json()) as unknown[];
    assert.ok(refreshes.length >= 1, "the program renewed its token");
    assert.equal(
      await session.execute<boolean>("return !!document.querySelector('#login-email');"),
      false,
      "the sign-in screen is not shown",
    );
  });
});
