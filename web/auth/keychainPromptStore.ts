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
