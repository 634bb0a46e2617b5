// The server's parts that outlive one request: the workspace state (replaced
// whole on reset, kept in a file when one is given), the control API's
// registries (only for tests) and the open stream sockets.

import { loadStateFile, StateWriter } from "./persistence/stateFile.js";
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
  /** Told after each request and stream frame, which may have changed the state. */
  stateChanged(): void;
  /** Resolves once the state file holds every change so far (at once without a state file). */
  stateSaved(): Promise<void>;
}

export async function createApp(options: { test: boolean; stateFile?: string }): Promise<App> {
  const secrets: SeedSecrets = await createSeedSecrets();
  const saved = options.stateFile ? await loadStateFile(options.stateFile) : null;
  const writer = options.stateFile ? new StateWriter(options.stateFile, () => app.state) : null;
  const watch = (state: DevState) => {
    state.onChange = () => writer?.save();
    return state;
  };
  let sessionCounter = 0;
  const app: App = {
    test: options.test,
    origin: "",
    state: watch(saved ?? seededState(secrets)),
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
      writer?.save();
    },
    stateChanged: () => writer?.save(),
    stateSaved: async () => writer?.flushed(),
  };
  // A first start writes the seeded workspace at once.
  if (!saved) writer?.save();
  return app;
}
