// The first sign-in on a machine whose keychain asks the user: the keychain has no keyring yet, so storing the
// refresh token makes it ask the system prompter for the new keyring's password, and a locked keychain asks
// to be unlocked. A stand-in prompter answers each prompt several seconds later, well after the page would
// have given up on a keychain that does not answer; the sign-in waits for the answer and the login survives
// restarts, one of them with the keychain locked.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/keychain-prompt.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import type { ChildProcess } from "node:child_process";
import { chmodSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { startDevServer, type RunningDevServer } from "./devserver";
import {
  keychainHasItem,
  lockKeychain,
  nameOwned,
  startKeyringWithoutCollection,
  startPrompter,
  until,
  type Prompter,
} from "./keyring";
import { applicationId, freshEnvironment, signIn, startProgram, usable, type Program } from "./program";
import { type Session, waitBoundMs } from "./webdriver";

// Three times the page's wait on a keychain that does not answer.
const answerAfterMs = 9_000;

describe("a keychain that asks the user", () => {
  let prompter: Prompter | undefined;
  let keyring: ChildProcess | undefined;
  let server: RunningDevServer | undefined;
  let program: Program | undefined;

  before(async () => {
    const fresh = freshEnvironment("keychain-prompt");
    // A runtime folder of its own, where its keychain daemon lives.
    const runtime = join(fresh.home, "run");
    mkdirSync(runtime);
    chmodSync(runtime, 0o700);
    const env = { ...fresh.env, XDG_RUNTIME_DIR: runtime };
    prompter = await startPrompter(env, answerAfterMs);
    keyring = await startKeyringWithoutCollection(env);
    server = await startDevServer();
    program = await startProgram({ ...fresh, env });
  });

  after(async () => {
    await program?.stop();
    server?.stop();
    keyring?.kill("SIGTERM");
    prompter?.process.kill("SIGTERM");
  });

  const postsTo = async (path: string): Promise<number> => {
    const log = await fetch(`${server!.url}/__control/requests?method=POST&pathPrefix=${encodeURIComponent(path)}`);
    return ((await log.json()) as unknown[]).length;
  };

  const prompts = () => prompter!.lines.filter((line) => line.startsWith("prompt "));

  async function launch(): Promise<Session> {
    const session = await program!.launch();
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

  test("the first sign-in waits for the new keyring's password; restarts keep the login, a locked keychain too", async () => {
    let session = await launch();
    // The layout shows at once; the login is kept only if its tokens are stored and read back.
    await signIn(session, server!.url);
    await until("the answer to the keychain's prompt", async () => prompter!.lines.includes("answered password"));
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
