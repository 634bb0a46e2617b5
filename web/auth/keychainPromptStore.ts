// Whether the system keychain holds a call of ours on its own prompt to the user (the password of a new keyring,
// the unlocking of a locked one). The desktop shell says so by an event while the prompt is up.
import { listenPageEvent, pageEvents, type KeychainPromptState as KeychainPromptEvent } from "../client/events";
import { createStore } from "../shared/store";
import { classifyKeychainFailure, type KeychainFailure } from "./keychainFailure";

type KeychainPromptState = {
  // A prompt of the keychain is up, waiting on the user.
  waiting: boolean;
  // The failures of keychain commands so far: how many, and what the latest said.
  failures: number;
  latestFailure: KeychainFailure;
};

const keychainPromptStore = createStore<KeychainPromptState>({ waiting: false, failures: 0, latestFailure: "unknown" });

type Watcher = (waiting: boolean) => void;

let watching = 0;
let unlisten: (() => void) | undefined;

function setWaiting(waiting: boolean): void {
  keychainPromptStore.setState((state) => (state.waiting === waiting ? state : { ...state, waiting }));
}

function hear(payload: KeychainPromptEvent | null): void {
  setWaiting(payload?.waiting === true);
}

export function keychainPromptWaiting(): boolean {
  return keychainPromptStore.getSnapshot().waiting;
}

// Calls `watcher` whenever a prompt comes up or is over, until the returned function is called. The shell is
// listened to only while someone watches: the keychain prompts only during a call that someone waits on.
export function watchKeychainPrompt(watcher: Watcher): () => void {
  if (watching === 0) unlisten = listenPageEvent(pageEvents.keychainPrompt, hear);
  watching += 1;
  let seen = keychainPromptWaiting();
  // A noted failure changes the store too; the watcher hears only of the prompt.
  const unsubscribe = keychainPromptStore.subscribe(() => {
    const waiting = keychainPromptWaiting();
    if (waiting === seen) return;
    seen = waiting;
    watcher(waiting);
  });
  let stopped = false;
  return () => {
    if (stopped) return;
    stopped = true;
    unsubscribe();
    watching -= 1;
    if (watching > 0) return;
    unlisten?.();
    unlisten = undefined;
    setWaiting(false);
  };
}

export function noteKeychainFailure(error: unknown): void {
  const latestFailure = classifyKeychainFailure(error);
  keychainPromptStore.setState((state) => ({ ...state, failures: state.failures + 1, latestFailure }));
}

// Read before a step, and handed to `keychainFailureSince` after it, to learn whether one of its keychain calls
// failed and how.
export function keychainFailureMark(): number {
  return keychainPromptStore.getSnapshot().failures;
}

export function keychainFailureSince(mark: number): KeychainFailure | null {
  const { failures, latestFailure } = keychainPromptStore.getSnapshot();
  return failures > mark ? latestFailure : null;
}
