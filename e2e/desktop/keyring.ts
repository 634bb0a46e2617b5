// A keychain on this test's session bus: a login keyring created with a known
// password and unlocked, so that storing a secret never waits on a prompt.
import { execFile, spawn, type ChildProcess } from "node:child_process";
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

export async function startKeyring(env: NodeJS.ProcessEnv): Promise<ChildProcess> {
  const daemon = spawn("gnome-keyring-daemon", ["--unlock", "--components=secrets", "--foreground"], {
    env,
    stdio: ["pipe", "ignore", "inherit"],
  });
  daemon.stdin?.end("korvane-test");
  await until("the keyring daemon", () => nameOwned("org.freedesktop.secrets"));
  return daemon;
}
