// The server's parts that outlive one request: the workspace state (replaced
// whole on reset), the control API's registries (only for tests) and the open
// stream sockets.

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
}

export async function createApp(options: { test: boolean }): Promise<App> {
  const secrets: SeedSecrets = await createSeedSecrets();
  let sessionCounter = 0;
  const app: App = {
    test: options.test,
    origin: "",
    state: seededState(secrets),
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
      app.state = seededState(secrets);
      app.control?.clear();
    },
  };
  return app;
}
