// The first sign-in on a machine whose keychain asks the user: the keychain has no keyring yet, so storing the
// refresh token makes it ask the system prompter for the new keyring's password, and a locked keychain asks
// to be unlocked. A stand-in prompter answers each prompt several seconds later, well after the page would
// have given up on a keychain that does not answer; the sign-in waits for the answer and the login survives
// restarts, one of them with the keychain locked. And a keychain that starts locked, as after a reboot: the
// program asks to unlock it and restores the login; a user who dismisses that prompt is told why they must sign
// in again, keeps the stored token, and can sign in. And a user who closes the window while the prompt is open,
// a keyring's to create or an unlock.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/keychain-prompt.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import type { ChildProcess } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { startDevServer, type RunningDevServer } from "./devserver";
import {
  keychainHasItem,
  lockKeychain,
  nameOwned,
  restartKeyringLocked,
  startKeyringWithoutCollection,
  startPrompter,
  until,
  type PromptAnswer,
  type Prompter,
} from "./keyring";
import {
  applicationId,
  clickOnSignedOutScreen,
  freshEnvironment,
  korvaneBinary,
  signIn,
  startProgram,
  usable,
  type Program,
} from "./program";
import { type Session, waitBoundMs } from "./webdriver";

// Three times the page's wait on a keychain that does not answer.
const answerAfterMs = 9_000;

// Runs the program and notes how it ended (see exit-status.sh). The driver kills a program that does not end
// soon after its session, which would hide an end that waits out its deadline; the wrapper is killed instead.
const wrapper = fileURLToPath(new URL("./exit-status.sh", import.meta.url));

// The program, its fake server and a keychain of their own on this session bus, with a stand-in prompter that
// answers the keychain's password prompts as `answers` says, in turn. `watched`: each run goes through the
// wrapper, whose noted exit statuses `exits` reads.
function keychainBeside(label: string, answers?: PromptAnswer[], watched = false) {
  const parts: {
    env?: NodeJS.ProcessEnv;
    prompter?: Prompter;
    keyring?: ChildProcess;
    server?: RunningDevServer;
    program?: Program;
  } = {};

  before(async () => {
    const fresh = freshEnvironment(label);
    // A runtime folder of its own, where its keychain daemon lives.
    const runtime = join(fresh.home, "run");
    mkdirSync(runtime);
    chmodSync(runtime, 0o700);
    parts.env = { ...fresh.env, XDG_RUNTIME_DIR: runtime };
    if (watched) {
      parts.env.KORVANE_WRAPPED_BINARY = korvaneBinary();
      parts.env.KORVANE_EXIT_FILE = join(fresh.home, "exit-statuses");
    }
    parts.prompter = await startPrompter(parts.env, answerAfterMs, answers);
    parts.keyring = await startKeyringWithoutCollection(parts.env);
    parts.server = await startDevServer();
    parts.program = await startProgram({ ...fresh, env: parts.env });
  });

  after(async () => {
    await parts.program?.stop();
    parts.server?.stop();
    parts.keyring?.kill("SIGTERM");
    parts.prompter?.process.kill("SIGTERM");
  });

  const postsTo = async (path: string): Promise<number> => {
    const log = await fetch(
      `${parts.server!.url}/__control/requests?method=POST&pathPrefix=${encodeURIComponent(path)}`,
    );
    return ((await log.json()) as unknown[]).length;
  };

  const prompts = () => parts.prompter!.lines.filter((line) => line.startsWith("prompt "));

  const exits = (): string[] => {
    const file = parts.env?.KORVANE_EXIT_FILE;
    return file && existsSync(file) ? readFileSync(file, "utf8").trim().split("\n") : [];
  };

  async function launch(): Promise<Session> {
    const session = watched ? await parts.program!.driver.session(wrapper) : await parts.program!.launch();
    await session.waitFor("the page", () => session.execute<boolean>("return !!document.querySelector('main');"));
    return session;
  }

  async function quit(session: Session): Promise<void> {
    await session.close();
    await until("the program to quit", async () => !(await nameOwned(applicationId)));
  }

  async function restored(session: Session): Promise<void> {
    await session.waitFor(
      "the restored layout",
      () => usable(session, "[aria-label='Korvane intelligence hub']"),
      2 * waitBoundMs,
    );
  }

  // Signs in and ends the program; then, as after a reboot, the keychain's daemon starts again with the keyring
  // locked.
  async function signedInThenLocked(): Promise<void> {
    const session = await launch();
    await signIn(session, parts.server!.url);
    await until("the refresh token in the keychain", () => keychainHasItem("korvane-app"));
    await quit(session);
    parts.keyring = await restartKeyringLocked(parts.keyring!, parts.env!);
  }

  return { parts, postsTo, prompts, launch, quit, restored, exits, signedInThenLocked };
}

describe("a keychain that asks the user", () => {
  const { parts, postsTo, prompts, launch, quit, restored } = keychainBeside("keychain-prompt");
  const server = () => parts.server;
  const prompter = () => parts.prompter;

  test("the first sign-in waits for the new keyring's password; restarts keep the login, a locked keychain too", async () => {
    let session = await launch();
    // The login is held only once its tokens are stored and read back: while the keychain's prompt waits, the
    // sign-in screen stays in its small window, busy, and the signed-in layout comes with the grown window.
    const signedIn = signIn(session, server()!.url);
    await until("the keychain's prompt", async () => prompts().length === 1);
    assert.deepEqual(
      await session.execute<[boolean, boolean]>(
        "return [!!document.querySelector('#login-email'), !!document.querySelector(\"[aria-label='Korvane intelligence hub']\")];",
      ),
      [true, false],
    );
    await signedIn;
    await until("the answer to the keychain's prompt", async () => prompter()!.lines.includes("answered password"));
    await until("the refresh token in the keychain", () => keychainHasItem("korvane-app"));
    assert.deepEqual(prompts(), ["prompt password: Choose password for new keyring"]);
    assert.equal(await usable(session, "[aria-label='Korvane intelligence hub']"), true);
    assert.equal(await postsTo("/v1/auth/login"), 1);
    await quit(session);

    session = await launch();
    await restored(session);
    assert.equal(await postsTo("/v1/auth/refresh"), 1);
    assert.equal(prompts().length, 1);
    await quit(session);

    await lockKeychain();
    session = await launch();
    await restored(session);
    assert.deepEqual(prompts(), [
      "prompt password: Choose password for new keyring",
      "prompt password: Authentication required",
    ]);
    assert.equal(await postsTo("/v1/auth/refresh"), 2);
    assert.equal(await postsTo("/v1/auth/login"), 1);
    await quit(session);
  });
});

describe("a keychain that starts locked", () => {
  // The new keyring's password, the unlock after the first restart, the unlock dismissed after the second, and the
  // unlock at the sign-in that follows.
  const { parts, postsTo, prompts, launch, quit, restored, signedInThenLocked } = keychainBeside("keychain-locked", [
    "password",
    "password",
    "cancel",
    "password",
  ]);

  const loginError = (session: Session) =>
    session.execute<string>("return document.querySelector('.login-error')?.textContent ?? '';");

  test("asks to be unlocked and restores the login; dismissed, it says why, keeps the token, and a sign-in works", async () => {
    await signedInThenLocked();
    let session = await launch();
    await restored(session);
    assert.deepEqual(prompts(), [
      "prompt password: Choose password for new keyring",
      "prompt password: Authentication required",
    ]);
    assert.equal(await postsTo("/v1/auth/refresh"), 1);
    await quit(session);

    parts.keyring = await restartKeyringLocked(parts.keyring!, parts.env!);
    session = await launch();
    await session.waitFor(
      "the reason on the sign-in form",
      async () => (await loginError(session)) !== "",
      2 * waitBoundMs,
    );
    assert.equal(
      await loginError(session),
      "The system keychain's prompt was dismissed, so Korvane could not restore your sign-in. Sign in again.",
    );
    assert.deepEqual(parts.prompter!.lines.slice(-2), [
      "prompt password: Authentication required",
      "cancelled password",
    ]);
    assert.equal(await postsTo("/v1/auth/refresh"), 1);
    assert.equal(await keychainHasItem("korvane-app"), true);

    await session.type(await session.find("#login-email"), "demo@korvane.local");
    await session.type(await session.find("#login-password"), "demo-password");
    await clickOnSignedOutScreen(session, "form button[type=submit]");
    await restored(session);
    // The layout may show before the keychain has asked: the token is stored once its prompt is answered.
    await until(
      "the unlock at the sign-in answered",
      async () => parts.prompter!.lines.filter((line) => line.startsWith("answered")).length === 3,
    );
    assert.equal(prompts().length, 4);
    await quit(session);

    session = await launch();
    await restored(session);
    assert.equal(await postsTo("/v1/auth/refresh"), 2);
    assert.equal(prompts().length, 4);
    await quit(session);
  });
});

describe("a keychain prompt left open", () => {
  const { parts, launch, quit, exits } = keychainBeside("keychain-left-open", ["ignore"], true);

  test("closing the window while the keychain prompt is open ends the program", async () => {
    const session = await launch();
    // The sign-in stays on its screen while the prompt waits, so it never ends: the window closes under it.
    const signingIn = signIn(session, parts.server!.url).catch(() => undefined);
    await until("the keychain's prompt, left open", async () =>
      parts.prompter!.lines.some((line) => line.startsWith("left open")),
    );
    // The program ends with its window, the prompt with it; nothing was kept in the keychain. It ends as its
    // keychain call ends, not as the end's deadline gives up on that call.
    await quit(session);
    await signingIn;
    assert.equal(await keychainHasItem("korvane-app"), false);
    await until("the prompt taken away", async () => parts.prompter!.lines.includes("closed password left open"));
    await until("the program's end noted", async () => exits().length === 1);
    assert.deepEqual(exits(), ["0"]);
    assert.equal(
      parts.program!.driver.output().includes("a call still running at the end was left unfinished"),
      false,
      "the end waited for a keychain call that its cancel should have ended",
    );
  });
});

describe("an unlock prompt left open", () => {
  // The new keyring's password, then the unlock after the restart, which the user leaves open.
  const { parts, launch, quit, exits, signedInThenLocked } = keychainBeside(
    "keychain-unlock-left-open",
    ["password", "ignore"],
    true,
  );

  test("closing the window while the keychain asks to be unlocked leaves the keychain's daemon running", async () => {
    await signedInThenLocked();
    // The start-up's read of the token asks to unlock the keyring.
    const session = await launch();
    await until(
      "the unlock prompt, left open",
      async () =>
        parts.prompter!.lines.includes("prompt password: Authentication required") &&
        parts.prompter!.lines.some((line) => line.startsWith("left open")),
    );
    await quit(session);
    await until("the program's ends noted", async () => exits().length === 2);
    assert.deepEqual(exits(), ["0", "0"]);
    // Asked after the program has gone, the same daemon still answers, with the token still there (the bus would
    // start a new one for a daemon that ended, which knows no token).
    assert.equal(await keychainHasItem("korvane-app"), true, "the keychain's daemon ended");
    assert.deepEqual([parts.keyring!.exitCode, parts.keyring!.signalCode], [null, null]);
  });
});
