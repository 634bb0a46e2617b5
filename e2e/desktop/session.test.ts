// The login across restarts of the real program: signed in, it quits and starts again still signed in,
// through the refresh token in a real keychain daemon; signed out, it starts again at the sign-in screen.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/session.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { chmodSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { keychainHasItem, nameOwned, until } from "./keyring";
import {
  applicationId,
  freshEnvironment,
  openWorkspaceFile,
  signIn,
  startDesktop,
  usable,
  type Desktop,
} from "./program";
import { type Session, waitBoundMs } from "./webdriver";

// The program with fresh folders and a runtime folder of its own, where its keychain daemon lives. One set of
// folders serves every launch: the page's storage and the keyring outlive the program.
async function startWithOwnKeychain(label: string, env: NodeJS.ProcessEnv = {}): Promise<Desktop> {
  const fresh = freshEnvironment(label);
  const runtime = join(fresh.home, "run");
  mkdirSync(runtime);
  chmodSync(runtime, 0o700);
  return startDesktop({ ...fresh, env: { ...fresh.env, ...env, XDG_RUNTIME_DIR: runtime } });
}

// Starts the program and waits for its page.
async function launch(desktop: Desktop): Promise<Session> {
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

// Through the account menu and its confirmation.
async function logOut(session: Session): Promise<void> {
  await session.waitFor("the account menu button", () =>
    session.execute<boolean>(
      "const el = document.querySelector('.profile-trigger'); if (!el || el.closest('[inert]')) return false; el.click(); return true;",
    ),
  );
  await session.waitFor("the account menu", () => visible(session, "[role='menu']"));
  await session.execute(
    "[...document.querySelectorAll(\"[role='menuitem']\")].find((item) => item.textContent.trim() === 'Log out').click();",
  );
  await clickButton(session, "Log out", "[aria-label='Confirm log out']");
}

function waitForConnectForm(session: Session, serverUrl: string): Promise<unknown> {
  return session.waitFor("the connect form again", () =>
    session.execute<boolean>(
      "const el = document.querySelector('#korvane-url'); return !!el && el.value === arguments[0];",
      serverUrl,
    ),
  );
}

function waitForSignInScreen(session: Session): Promise<unknown> {
  return session.waitFor(
    "the sign-in screen",
    () => session.execute<boolean>("const el = document.querySelector('#login-email'); return !!el && !el.disabled;"),
    2 * waitBoundMs,
  );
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

  test("signed in, a restart keeps the login; signed out, a restart asks again", async () => {
    let session = await launch(desktop);
    await signIn(session, desktop.server.url);
    // In the desktop the refresh token is kept only in the keychain.
    const record = await session.execute<string | null>("return localStorage.getItem('korvane.auth.v1');");
    assert.ok(record);
    assert.equal(JSON.parse(record).refresh_token, undefined);
    await quit(session);

    assert.equal((await postsTo("/v1/auth/refresh")).length, 0);
    session = await launch(desktop);
    await session.waitFor(
      "the restored layout",
      () => visible(session, "[aria-label='Korvane intelligence hub']"),
      2 * waitBoundMs,
    );
    assert.equal((await postsTo("/v1/auth/refresh")).length, 1);
    assert.equal((await postsTo("/v1/auth/login")).length, 1);

    await logOut(session);
    await waitForConnectForm(session, desktop.server.url);
    assert.equal((await postsTo("/v1/auth/logout")).length, 1);
    await quit(session);

    session = await launch(desktop);
    await waitForSignInScreen(session);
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

// A sign-out while a renewal's refresh answer is on its way: the server has already spent the old refresh token
// for a new one. The sign-out wins: the new login is revoked on the server and never kept by the program.
describe("a sign-out during a token renewal", () => {
  let desktop: Desktop;

  // The held refresh answer must not run into the program's request time-out while the test signs out.
  before(async () => {
    desktop = await startWithOwnKeychain("renewal-sign-out", { KORVANE_TIMEOUT_MS: String(4 * waitBoundMs) });
  });

  // A test that fails while the answer is held lets it go, or the program would wait for it to quit.
  after(async () => {
    if (desktop) await control("release", { method: "POST" });
    await desktop?.stop();
  });

  const control = async (path: string, init: RequestInit = {}) =>
    fetch(`${desktop.server.url}/__control/${path}`, { ...init, headers: { "content-type": "application/json" } });
  const json = async <T>(path: string, init?: RequestInit) => (await (await control(path, init)).json()) as T;
  type LoggedRequest = { id: number; path: string; headers: Record<string, string> };

  test("ends the login on the server too, uses nothing of the renewal, and a restart asks to sign in", async () => {
    assert.ok((await control("settings", { method: "PATCH", body: '{"access_token_ttl_seconds":60}' })).ok);
    let session = await launch(desktop);
    await signIn(session, desktop.server.url);

    // The server rotates the refresh token when the renewal asks, and keeps its answer back until released.
    const hold = { method: "POST", path: "/v1/auth/refresh", passThrough: true, hold: true };
    assert.ok((await control("scripts", { method: "POST", body: JSON.stringify(hold) })).ok);
    assert.ok((await control("clock", { method: "POST", body: '{"advanceSeconds":120}' })).ok);
    await session.waitFor("the files button", () => usable(session, "[aria-label='Show files']"));
    await session.click(await session.find("[aria-label='Show files']"));
    await until("the renewal's answer to be held", async () => (await json<{ held: number }>("held")).held === 1);

    // The account menu is in the chats' side bar.
    await session.execute("document.querySelector(\"[aria-label='Show chats']\").click();");
    await logOut(session);
    const released = await json<{ released: number }>("release", { method: "POST" });
    assert.equal(released.released, 1);
    await waitForConnectForm(session, desktop.server.url);

    const tokens = await json<{ status: string }[]>(`refresh-tokens?email=${encodeURIComponent("demo@korvane.local")}`);
    assert.deepEqual(
      tokens.map((token) => token.status),
      ["revoked", "revoked"],
      "the login and the renewal's rotation of it are both ended",
    );
    const requests = await json<LoggedRequest[]>("requests");
    const logout = requests.find((request) => request.path === "/v1/auth/logout");
    assert.ok(logout, "the sign-out told the server");
    assert.deepEqual(
      requests.filter((request) => request.id > logout.id && request.headers.authorization !== undefined),
      [],
      "no call was made with the renewed token",
    );
    await quit(session);

    session = await launch(desktop);
    await waitForSignInScreen(session);
    assert.equal(await visible(session, "[aria-label='Korvane intelligence hub']"), false);
    await quit(session);
  });
});

// A sign-out while a renewal's refresh answer is on its way, and the window closed before the answer comes. The
// answer is let go only once the program is gone, past its end's deadline, so the server never hears of the
// sign-out, which waits natively for that answer to revoke the rotated token. The kept login went first, so the
// next start signs nobody in.
describe("a window closed during a sign-out that waits on a renewal", () => {
  let desktop: Desktop;

  before(async () => {
    desktop = await startWithOwnKeychain("renewal-sign-out-close", { KORVANE_TIMEOUT_MS: String(4 * waitBoundMs) });
  });

  after(async () => {
    if (desktop) await control("release", { method: "POST" });
    await desktop?.stop();
  });

  const control = async (path: string, init: RequestInit = {}) =>
    fetch(`${desktop.server.url}/__control/${path}`, { ...init, headers: { "content-type": "application/json" } });
  const json = async <T>(path: string, init?: RequestInit) => (await (await control(path, init)).json()) as T;

  test("leaves nothing kept that signs the user back in", async () => {
    assert.ok((await control("settings", { method: "PATCH", body: '{"access_token_ttl_seconds":60}' })).ok);
    let session = await launch(desktop);
    await signIn(session, desktop.server.url);
    await until("the refresh token in the keychain", () => keychainHasItem("korvane-app"));

    const hold = { method: "POST", path: "/v1/auth/refresh", passThrough: true, hold: true };
    assert.ok((await control("scripts", { method: "POST", body: JSON.stringify(hold) })).ok);
    assert.ok((await control("clock", { method: "POST", body: '{"advanceSeconds":120}' })).ok);
    await session.waitFor("the files button", () => usable(session, "[aria-label='Show files']"));
    await session.click(await session.find("[aria-label='Show files']"));
    await until("the renewal's answer to be held", async () => (await json<{ held: number }>("held")).held === 1);

    await session.execute("document.querySelector(\"[aria-label='Show chats']\").click();");
    await logOut(session);
    // The sign-out waits natively on the held renewal to learn which token to revoke; the kept one is gone
    // meanwhile.
    await until("the kept login cleared", async () => !(await keychainHasItem("korvane-app")));
    await quit(session);
    await control("release", { method: "POST" });

    assert.ok((await control("requests", { method: "DELETE" })).ok);
    session = await launch(desktop);
    await waitForSignInScreen(session);
    const requests = await json<{ path: string }[]>("requests");
    assert.deepEqual(
      requests.filter((request) => request.path === "/v1/auth/refresh"),
      [],
      "the next start had nothing to sign in with",
    );
    await quit(session);
  });
});
