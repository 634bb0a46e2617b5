// The server's parts that outlive one request: the workspace state (replaced
// whole on reset, kept in a file when one is given), the control API's
// registries (only for tests) and the open stream sockets.

import { settleTurnsCutOff } from "./chatTurns.js";
import { StateStore, type StateStoreOptions } from "./persistence/stateFile.js";
import { Control } from "./registries.js";
import { createSeedSecrets, seededState, type SeedSecrets } from "./seed.js";
import type { DevState } from "./state.js";
import type { StreamSession } from "./sockets/session.js";

export interface App {
  readonly test: boolean;
  /** The server origin once listening, e.g. http://127.0.0.1:8000. */
  origin: string;
  state: DevState;
  readonly control: Control | null;
  readonly sessions: Set<StreamSession>;
  nextSessionId(): string;
  closeAllSockets(code: number, reason: string): void;
  /** Back to the seeded workspace; every socket is closed. */
  reset(): void;
  /**
   * Puts every change made so far into the state file and waits for the disk; called before an answer or a
   * frame leaves, so that nothing the server said is lost to a kill. Throws when the file cannot be written
   * (at once without a state file).
   */
  saveChanges(): void;
  /** How many saves have been refused so far, each change taken back. */
  refusedSaves(): number;
  /** As saveChanges, for a change no one waits on (a timer's, a socket frame's): a failure is only reported. */
  stateChanged(): void;
  /** Saves what is left and lets go of the state file. */
  close(): void;
}

export async function createApp(options: {
  test: boolean;
  stateFile?: string;
  stateStore?: StateStoreOptions;
}): Promise<App> {
  const secrets: SeedSecrets = await createSeedSecrets();
  const opened = options.stateFile ? StateStore.open(options.stateFile, options.stateStore) : null;
  const store = opened?.store ?? null;
  const watch = (state: DevState) => {
    state.onChange = () => app.stateChanged();
    return store ? store.attach(state) : state;
  };
  const saved = opened?.saved ?? null;
  if (saved) settleTurnsCutOff(saved);
  let sessionCounter = 0;
  const app: App = {
    test: options.test,
    origin: "",
    state: null as unknown as DevState,
    control: options.test ? new Control() : null,
    sessions: new Set(),
    nextSessionId: () => `socket_${++sessionCounter}`,
    closeAllSockets: (code, reason) => {
      for (const session of app.sessions) session.close(code, reason);
      app.sessions.clear();
    },
    reset: () => {
      app.closeAllSockets(1012, "devserver-reset");
      app.state.dispose();
      app.state = watch(seededState(secrets));
      app.control?.clear();
    },
    saveChanges: () => store?.flush(),
    refusedSaves: () => store?.refused ?? 0,
    stateChanged: () => {
      try {
        store?.flush();
      } catch {
        // Reported by the store; the next change tries again.
      }
    },
    close: () => {
      app.stateChanged();
      store?.close();
    },
  };
  app.state = watch(saved ?? seededState(secrets));
  return app;
}
