import {
  authConfigReady,
  authRuntimeConfig,
  connectStarted,
  defaultAuthRuntimeConfig,
  initialAuthFlow,
  ready,
  rulesLoaded,
  serverEditing,
  serverFailed,
  serverInUse,
  signInShown,
  urlRejected,
  type AuthFlow,
} from "./authFlow";

const openRules = {
  registrationEnabled: true,
  allowedRegistrationDomains: ["example.com"],
  knowledgeEventsEnabled: true,
};
const server = "https://korvane.example.com";
const other = "https://other.example.com";

// Signed in to `server` with its rules loaded, the URL field showing an old error.
const onServer: AuthFlow = {
  step: "signin",
  ready: true,
  configuredBaseUrl: server,
  loadedRules: { server, config: openRules },
  urlError: "old error",
};

describe("auth flow", () => {
  it.each([
    { name: "a stored server is checked first", stored: server, step: "checking_session" },
    { name: "no stored server shows the connect screen", stored: null, step: "connect" },
  ])("starts: $name", ({ stored, step }) => {
    expect(initialAuthFlow(stored)).toEqual({
      step,
      ready: false,
      configuredBaseUrl: null,
      loadedRules: null,
      urlError: "",
    });
  });

  it.each([
    {
      name: "a failing server is forgotten with its rules and the connect screen shows its error",
      next: serverFailed(onServer, "Unable to use that Korvane URL."),
      expected: {
        step: "connect",
        ready: true,
        configuredBaseUrl: null,
        loadedRules: null,
        urlError: "Unable to use that Korvane URL.",
      },
    },
    {
      name: "editing the server forgets it and clears the error",
      next: serverEditing(onServer),
      expected: { step: "connect", ready: true, configuredBaseUrl: null, loadedRules: null, urlError: "" },
    },
    {
      name: "connecting clears the error and waits for the session check",
      next: connectStarted(onServer),
      expected: { ...onServer, step: "checking_session", ready: false, urlError: "" },
    },
    {
      name: "a rejected URL only sets the error",
      next: urlRejected(onServer, "Enter a valid Korvane URL."),
      expected: { ...onServer, urlError: "Enter a valid Korvane URL." },
    },
  ])("$name", ({ next, expected }) => {
    expect(next).toEqual(expected);
  });

  it.each([
    {
      name: "no server: the defaults, known",
      flow: initialAuthFlow(null),
      known: true,
      config: defaultAuthRuntimeConfig,
    },
    {
      name: "a server without rules yet: the defaults, not known",
      flow: serverInUse(initialAuthFlow(null), server),
      known: false,
      config: defaultAuthRuntimeConfig,
    },
    { name: "rules loaded for the server in use", flow: onServer, known: true, config: openRules },
    {
      name: "rules loaded for an earlier server do not count",
      flow: serverInUse(onServer, other),
      known: false,
      config: defaultAuthRuntimeConfig,
    },
    {
      name: "coming back to the server counts its rules again",
      flow: serverInUse(serverInUse(onServer, other), server),
      known: true,
      config: openRules,
    },
    {
      name: "a server chosen again after editing loads its rules anew",
      flow: serverInUse(serverEditing(onServer), server),
      known: false,
      config: defaultAuthRuntimeConfig,
    },
  ])("sign-up rules: $name", ({ flow, known, config }) => {
    expect(authConfigReady(flow)).toBe(known);
    expect(authRuntimeConfig(flow)).toEqual(config);
  });

  it("goes from a stored server to the sign-in screen", () => {
    const steps = [
      (flow: AuthFlow) => serverInUse(flow, server),
      (flow: AuthFlow) => rulesLoaded(flow, server, openRules),
      ready,
      signInShown,
    ];
    const end = steps.reduce((flow, step) => step(flow), initialAuthFlow(server));
    expect(end).toEqual({ ...onServer, urlError: "" });
  });
});
