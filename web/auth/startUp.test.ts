import { describe, expect, it } from "vitest";
import { initialAuthFlow, type AuthFlow } from "./authFlow";
import { initializeAuthRuntime, switchServer, type StartUpSteps } from "./startUp";

const server = "http://127.0.0.1:8000";
type Step = "useServer" | "probe" | "loadRules" | "restore";

// Steps that record what ran, in order, and fail at `failing`; the flow is kept as the controller keeps it.
function recorder(failing: Step | null) {
  const ran: string[] = [];
  let flow: AuthFlow = initialAuthFlow(server);
  const run = (name: Step, detail?: unknown) => {
    ran.push(detail === undefined ? name : `${name}(${String(detail)})`);
    return name === failing ? Promise.reject(new Error(`${name} failed`)) : Promise.resolve();
  };
  const steps: StartUpSteps & { serverShown: (server: string) => void } = {
    flow: (transition) => (flow = transition(flow)),
    useServer: (url) => run("useServer", url),
    probe: (reportToPage) => run("probe", reportToPage),
    loadRules: (url) => run("loadRules", url),
    restore: () => run("restore").then(() => true),
    failServer: (error) => ran.push(`failServer(${(error as Error).message})`),
    serverShown: (url) => ran.push(`serverShown(${url})`),
    log: () => {},
  };
  return { steps, ran, flow: () => flow };
}

const all = [`useServer(${server})`, "probe(true)", `loadRules(${server})`, "restore"];

describe("initializeAuthRuntime", () => {
  it.each<[string, Step | null, string[], Partial<AuthFlow>]>([
    ["every step passing", null, all, { step: "signin", configuredBaseUrl: server }],
    // The server is in use only once it answered the probe; a failure leaves the sign-in screen unshown.
    ["the server refused", "useServer", [all[0]!, "failServer(useServer failed)"], { configuredBaseUrl: null }],
    ["the probe failing", "probe", [...all.slice(0, 2), "failServer(probe failed)"], { configuredBaseUrl: null }],
    [
      "the rules failing",
      "loadRules",
      [...all.slice(0, 3), "failServer(loadRules failed)"],
      { configuredBaseUrl: server },
    ],
    ["the restore failing", "restore", [...all, "failServer(restore failed)"], { configuredBaseUrl: server }],
  ])("with %s", async (_name, failing, ran, flow) => {
    const record = recorder(failing);
    await initializeAuthRuntime(server, record.steps);
    expect(record.ran).toEqual(ran);
    expect(record.flow()).toMatchObject({ step: failing === null ? "signin" : "checking_session", ...flow });
  });

  it("without a stored server only finishes, on the first screen", async () => {
    const record = recorder(null);
    record.steps.flow = (transition) => record.ran.push(`flow:${transition(initialAuthFlow(null)).ready}`);
    await initializeAuthRuntime(null, record.steps);
    expect(record.ran).toEqual(["flow:true"]);
  });
});

describe("switchServer", () => {
  it.each<[string, Step | null, string[]]>([
    [
      "every step passing",
      null,
      [`useServer(${server})`, `serverShown(${server})`, "probe(false)", `loadRules(${server})`, "restore"],
    ],
    [
      "the probe failing",
      "probe",
      [`useServer(${server})`, `serverShown(${server})`, "probe(false)", "failServer(probe failed)"],
    ],
  ])("with %s", async (_name, failing, ran) => {
    const record = recorder(failing);
    await switchServer(server, record.steps);
    expect(record.ran).toEqual(ran);
  });
});
