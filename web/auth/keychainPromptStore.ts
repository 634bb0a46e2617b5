// Whether the system keychain holds a call of ours on its own prompt to the user (the password of a new keyring,
// the unlocking of a locked one). The desktop shell says so by an event while the prompt is up.
import { desktopBridge } from "../client/bridge";

export const keychainPromptEvent = "keychain://prompt";

type Watcher = (waiting: boolean) => void;

const watchers = new Set<Watcher>();
let waiting = false;
let unlisten: (() => void) | undefined;

function hear(payload: unknown): void {
  const next = (payload as { waiting?: unknown } | null)?.waiting === true;
  if (next === waiting) return;
  waiting = next;
  for (const watcher of [...watchers]) watcher(waiting);
}

export function keychainPromptWaiting(): boolean {
  return waiting;
}

// Calls `watcher` whenever a prompt comes up or is over, until the returned function is called. The shell is
// listened to only while someone watches: the keychain prompts only during a call that someone waits on.
export function watchKeychainPrompt(watcher: Watcher): () => void {
  if (watchers.size === 0) unlisten = desktopBridge()?.listen(keychainPromptEvent, hear);
  watchers.add(watcher);
  return () => {
    if (!watchers.delete(watcher) || watchers.size > 0) return;
    unlisten?.();
    unlisten = undefined;
    waiting = false;
  };
}

// A keychain command's failure names this when the user dismissed the keychain's prompt (to unlock it, or to
// create its keyring) rather than the keychain failing.
const notUnlockedText = "the system keychain was not unlocked";
let dismissals = 0;

// Counts a failed keychain command whose prompt the user dismissed.
export function noteKeychainFailure(error: unknown): void {
  const message = (error as { message?: unknown } | null)?.message;
  if (typeof message === "string" && message.includes(notUnlockedText)) dismissals += 1;
}

// How many keychain prompts the user has dismissed so far: read before and after a step to learn whether one
// of its keychain calls was refused that way.
export function keychainDismissals(): number {
  return dismissals;
}

// What a sign-in or registration whose tokens could not be kept says: the fixed text, and beside it, when the
// user dismissed the keychain's prompt, what happened and what to do.
export function notPersistedMessage(fixed: string, dismissed: boolean): string {
  if (!dismissed) return fixed;
  return `${fixed} The system keychain was not unlocked, so Korvane cannot keep you signed in. Sign in again and allow access to the keychain.`;
}

export const restoreNotUnlockedMessage =
  "The system keychain was not unlocked, so Korvane could not restore your sign-in. Sign in again.";
