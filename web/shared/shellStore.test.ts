import { describe, expect, it } from "vitest";
import { isLeavingSignedIn, noteSignedOut, shellSteps, type ShellState } from "./shellStore";

const ready = { installing: false, readyForRestart: true };
const state = (overrides: Partial<ShellState> = {}): ShellState => ({
  settingsOpen: false,
  settingsTab: "account",
  themeMode: "light",
  update: { installing: false, readyForRestart: false },
  updateError: "",
  openFailure: "",
  signedOut: null,
  ...overrides,
});

describe("shellSteps", () => {
  it.each<[string, ShellState, (s: ShellState) => ShellState, Partial<ShellState>]>([
    [
      "settings open on the tab asked for",
      state(),
      (s) => shellSteps.settingsOpened(s, "chat"),
      { settingsOpen: true, settingsTab: "chat" },
    ],
    [
      "settings open on the account tab when none is asked for",
      state({ settingsTab: "chat" }),
      (s) => shellSteps.settingsOpened(s),
      { settingsOpen: true, settingsTab: "account" },
    ],
    [
      "closing settings keeps the tab for the settings route",
      state({ settingsOpen: true, settingsTab: "chat" }),
      shellSteps.settingsClosed,
      { settingsTab: "chat" },
    ],
    ["the theme toggles to dark", state(), shellSteps.themeToggled, { themeMode: "dark" }],
    ["the theme toggles back to light", state({ themeMode: "dark" }), shellSteps.themeToggled, {}],
    ["an update state replaces the old one", state(), (s) => shellSteps.updateChanged(s, ready), { update: ready }],
    [
      "a restart clears the last failure",
      state({ update: ready, updateError: "failed" }),
      shellSteps.restartStarted,
      { update: ready },
    ],
    [
      "a failed open replaces the one shown",
      state({ openFailure: "The system could not open tel:+1" }),
      (s) => shellSteps.openFailed(s, "The system could not open tel:+2"),
      { openFailure: "The system could not open tel:+2" },
    ],
    [
      "dismissing clears the failed open",
      state({ openFailure: "The system could not open tel:+1" }),
      shellSteps.openFailureDismissed,
      {},
    ],
  ])("%s", (_name, before, step, changed) => {
    expect(step(before)).toEqual(state(changed));
  });

  it.each([
    ["closing closed settings", shellSteps.settingsClosed],
    ["a restart with no failure shown", shellSteps.restartStarted],
    ["dismissing with no failed open shown", shellSteps.openFailureDismissed],
  ] as const)("%s leaves the state the same object", (_name, step) => {
    const before = state();
    expect(step(before)).toBe(before);
  });
});

describe("the window's mode", () => {
  it.each<[string, boolean | null, boolean, boolean]>([
    ["the first check that finds no session", null, true, false],
    ["signing out", false, true, true],
    ["staying signed out", true, true, false],
    ["signing in", true, false, false],
  ])("%s", (_name, previous, signedOut, leaving) => {
    expect(isLeavingSignedIn(previous, signedOut)).toBe(leaving);
  });

  it("remembers the last mode between changes", () => {
    expect([noteSignedOut(false), noteSignedOut(false), noteSignedOut(true), noteSignedOut(true)]).toEqual([
      false,
      false,
      true,
      false,
    ]);
  });
});
