// A keychain on this test's session bus: a login keyring created with a known
// password and unlocked, so that storing a secret never waits on a prompt; or
// a keychain without any keyring yet, that asks a stand-in for the system
// prompter for the password of the one it creates.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { waitBoundMs } from "./webdriver";

const run = promisify(execFile);

// Whether a client on the session bus owns `name`.
export async function nameOwned(name: string): Promise<boolean> {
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

export async function until(what: string, probe: () => Promise<boolean>, timeoutMs = waitBoundMs): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await probe().catch(() => false)) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

export const keyringPassword = "korvane-test";

export async function startKeyring(env: NodeJS.ProcessEnv): Promise<ChildProcess> {
  const daemon = spawn("gnome-keyring-daemon", ["--unlock", "--components=secrets", "--foreground"], {
    env,
    stdio: ["pipe", "ignore", "inherit"],
  });
  daemon.stdin?.end(keyringPassword);
  await until("the keyring daemon", () => nameOwned("org.freedesktop.secrets"));
  return daemon;
}

// The daemon as on a fresh machine: no keyring, so no default collection. The first store creates one, which
// asks the system prompter for its password.
export async function startKeyringWithoutCollection(env: NodeJS.ProcessEnv): Promise<ChildProcess> {
  const daemon = spawn("gnome-keyring-daemon", ["--components=secrets", "--foreground"], {
    env,
    stdio: ["ignore", "ignore", "inherit"],
  });
  await until("the keyring daemon", () => nameOwned("org.freedesktop.secrets"));
  return daemon;
}

// Ends the keychain daemon and starts it again without unlocking it, as after a reboot: the keyring it keeps on
// disk stays locked until the user unlocks it at a prompt.
export async function restartKeyringLocked(daemon: ChildProcess, env: NodeJS.ProcessEnv): Promise<ChildProcess> {
  if (daemon.exitCode === null && daemon.signalCode === null) {
    const exited = new Promise((resolve) => daemon.once("exit", resolve));
    daemon.kill("SIGTERM");
    await exited;
  }
  await until("the keyring daemon to leave the bus", async () => !(await nameOwned("org.freedesktop.secrets")));
  // Started as on a fresh machine, it finds the keyring on disk and keeps it locked.
  return startKeyringWithoutCollection(env);
}

export type Prompter = {
  process: ChildProcess;
  // What it said so far, one line per prompt: "prompt <type>: <message>", "answered <type>", "cancelled <type>",
  // "left open <type>".
  lines: string[];
};

// How the user answers a password prompt: types the password, dismisses the prompt, or leaves it open.
export type PromptAnswer = "password" | "cancel" | "ignore";

// The stand-in for the system prompter (keyring-prompter.py): it answers every password prompt with
// `keyringPassword` `answerAfterMs` after it came, as a user who takes that long to type it. With `answers`,
// the password prompts are answered in turn as they say, the last one for every later prompt.
export async function startPrompter(
  env: NodeJS.ProcessEnv,
  answerAfterMs: number,
  answers: PromptAnswer[] = ["password"],
): Promise<Prompter> {
  const script = fileURLToPath(new URL("./keyring-prompter.py", import.meta.url));
  // Debian's own Python, which has the GObject bindings.
  const child = spawn("/usr/bin/python3", [script, keyringPassword, String(answerAfterMs), answers.join(",")], {
    env,
    stdio: ["ignore", "pipe", "inherit"],
  });
  const lines: string[] = [];
  createInterface({ input: child.stdout! }).on("line", (line) => lines.push(line));
  await until("the stand-in prompter", () => nameOwned("org.gnome.keyring.SystemPrompter"));
  return { process: child, lines };
}

// Whether the keychain holds an item of `service`, locked or not.
export async function keychainHasItem(service: string): Promise<boolean> {
  const { stdout } = await run("dbus-send", [
    "--session",
    "--print-reply",
    "--dest=org.freedesktop.secrets",
    "/org/freedesktop/secrets",
    "org.freedesktop.Secret.Service.SearchItems",
    `dict:string:string:service,${service}`,
  ]);
  return stdout.includes("object path");
}

// Locks the default collection, as the system does at screen lock: the next read asks to unlock it.
export async function lockKeychain(): Promise<void> {
  await run("dbus-send", [
    "--session",
    "--print-reply",
    "--dest=org.freedesktop.secrets",
    "/org/freedesktop/secrets",
    "org.freedesktop.Secret.Service.Lock",
    "array:objpath:/org/freedesktop/secrets/aliases/default",
  ]);
}
