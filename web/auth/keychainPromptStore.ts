// Whether the system keychain holds a call of ours on its own prompt to the user (the password of a new keyring,
// the unlocking of a locked one). The desktop shell says so by an event while the prompt is up.
import { listenPageEvent, pageEvents, type KeychainPromptState } from "../client/events";
import { classifyKeychainFailure, type KeychainFailure } from "./keychainFailure";

type Watcher = (waiting: boolean) => void;

const watchers = new Set<Watcher>();
let waiting = false;
let unlisten: (() => void) | undefined;

function hear(payload: KeychainPromptState | null): void {
  const next = payload?.waiting === true;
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
  if (watchers.size === 0) unlisten = listenPageEvent(pageEvents.keychainPrompt, hear);
  watchers.add(watcher);
  return () => {
    if (!watchers.delete(watcher) || watchers.size > 0) return;
    unlisten?.();
    unlisten = undefined;
    waiting = false;
  };
}

// The failures of keychain commands so far: how many, and what the latest said.
let failures = 0;
let latestFailure: KeychainFailure = "unknown";

export function noteKeychainFailure(error: unknown): void {
  failures += 1;
  latestFailure = classifyKeychainFailure(error);
}

// Read before a step, and handed to `keychainFailureSince` after it, to learn whether one of its keychain calls
// failed and how.
export function keychainFailureMark(): number {
  return failures;
}

export function keychainFailureSince(mark: number): KeychainFailure | null {
  return failures > mark ? latestFailure : null;
}
