// The session controller's start-up sequence and its server switch, in order, over the steps the controller
// hands in: the server in use, the health probe, the sign-up rules, the restore of the kept login. Either
// ends on the sign-in screen, or, when a step fails, back on the connect form with the stored server dropped.
import { formatErrorMessage } from "../shared/errorMessage";
import * as flowSteps from "./authFlow";
import type { AuthFlow } from "./authFlow";

export type StartUpSteps = {
  // Applies a transition of the signed-out screens' flow.
  flow: (transition: (flow: AuthFlow) => AuthFlow) => void;
  // Puts the server in use (and stores it).
  useServer: (server: string) => Promise<unknown>;
  // Probes the server; `reportToPage` puts a failure into the page error as well.
  probe: (reportToPage: boolean) => Promise<void>;
  loadRules: (server: string) => Promise<void>;
  // Restores the kept login; whether there was one.
  restore: () => Promise<boolean>;
  // A step failed: the stored server is dropped and the connect form says why.
  failServer: (error: unknown) => void;
  log: (step: string, details?: Record<string, unknown>, level?: "info" | "warn") => void;
  now?: () => number;
};

// Runs once per controller with the server stored when it was made (the first screen and the URL field
// follow it already).
export async function initializeAuthRuntime(stored: string | null, steps: StartUpSteps): Promise<void> {
  const { log } = steps;
  const now = steps.now ?? Date.now;
  const started = now();
  log("initializeAuthRuntime:start");
  if (!stored) {
    log("initializeAuthRuntime:no-stored-base-url");
    steps.flow(flowSteps.ready);
    return;
  }
  try {
    log("initializeAuthRuntime:setKorvaneBaseUrl:start");
    await steps.useServer(stored);
    log("initializeAuthRuntime:setKorvaneBaseUrl:done");
    await steps.probe(true);
    steps.flow((flow) => flowSteps.serverInUse(flow, stored));
    log("initializeAuthRuntime:setConfiguredBaseUrl:done");
    log("initializeAuthRuntime:loadAuthRuntimeConfig:start");
    await steps.loadRules(stored);
    log("initializeAuthRuntime:loadAuthRuntimeConfig:done");
    log("initializeAuthRuntime:restoreSession:start");
    const restored = await steps.restore();
    log("initializeAuthRuntime:restoreSession:done", { durationMs: now() - started });
    if (!restored) log("initializeAuthRuntime:no-session-restored");
    steps.flow(flowSteps.signInShown);
  } catch (error) {
    log("initializeAuthRuntime:failed", { message: formatErrorMessage(error) }, "warn");
    steps.failServer(error);
  }
}

// The connect form's server, already normalized: the checking screen has been painted before this runs.
// `serverShown` puts the address in use into the URL field.
export async function switchServer(
  server: string,
  steps: StartUpSteps & { serverShown: (server: string) => void },
): Promise<void> {
  try {
    await steps.useServer(server);
    steps.flow((flow) => flowSteps.serverInUse(flow, server));
    steps.serverShown(server);
    await steps.probe(false);
    await steps.loadRules(server);
    await steps.restore();
    steps.flow(flowSteps.signInShown);
  } catch (error) {
    steps.failServer(error);
  }
}
