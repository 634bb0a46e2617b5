// The server and session steps of the signed-out screens as pure transitions: which screen shows, whether
// the session check is over, the server in use, the sign-up rules loaded for it, and the URL field's error.
import type { AuthConfig } from "../client/webFallback";

export type AuthScreenStep = "connect" | "checking_session" | "signin";

export type AuthRuntimeConfig = AuthConfig;

export const defaultAuthRuntimeConfig: AuthRuntimeConfig = {
  registrationEnabled: false,
  allowedRegistrationDomains: [],
  knowledgeEventsEnabled: false,
};

export type AuthFlow = {
  step: AuthScreenStep;
  ready: boolean;
  configuredBaseUrl: string | null;
  // The sign-up rules in hand and the server they were loaded for.
  loadedRules: { server: string; config: AuthRuntimeConfig } | null;
  urlError: string;
};

// A stored server is checked first; without one the connect screen shows.
export function initialAuthFlow(storedBaseUrl: string | null): AuthFlow {
  return {
    step: storedBaseUrl ? "checking_session" : "connect",
    ready: false,
    configuredBaseUrl: null,
    loadedRules: null,
    urlError: "",
  };
}

export const ready = (flow: AuthFlow): AuthFlow => ({ ...flow, ready: true });

export const urlRejected = (flow: AuthFlow, message: string): AuthFlow => ({ ...flow, urlError: message });

export const connectStarted = (flow: AuthFlow): AuthFlow => ({
  ...flow,
  urlError: "",
  ready: false,
  step: "checking_session",
});

export const serverInUse = (flow: AuthFlow, server: string): AuthFlow => ({ ...flow, configuredBaseUrl: server });

export const rulesLoaded = (flow: AuthFlow, server: string, config: AuthRuntimeConfig): AuthFlow => ({
  ...flow,
  loadedRules: { server, config },
});

export const signInShown = (flow: AuthFlow): AuthFlow => ({ ...flow, step: "signin" });

// Leaving a server forgets its rules, so that coming back loads them again.
export const serverDropped = (flow: AuthFlow): AuthFlow => ({ ...flow, configuredBaseUrl: null, loadedRules: null });

export const serverFailed = (flow: AuthFlow, message: string): AuthFlow => ({
  ...serverDropped(flow),
  step: "connect",
  urlError: message,
  ready: true,
});

export const serverEditing = (flow: AuthFlow): AuthFlow => ({
  ...serverDropped(flow),
  step: "connect",
  urlError: "",
  ready: true,
});

// Only rules loaded for the server in use count.
export function rulesForServer(flow: AuthFlow): { server: string; config: AuthRuntimeConfig } | null {
  const { configuredBaseUrl, loadedRules } = flow;
  return configuredBaseUrl !== null && loadedRules?.server === configuredBaseUrl ? loadedRules : null;
}

// Without a server the rules are the defaults and count as known; with one they are known once loaded for it.
export function authConfigReady(flow: AuthFlow): boolean {
  return flow.configuredBaseUrl === null || rulesForServer(flow) !== null;
}

export function authRuntimeConfig(flow: AuthFlow): AuthRuntimeConfig {
  return rulesForServer(flow)?.config ?? defaultAuthRuntimeConfig;
}
