import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, settle, type FakeBridge } from "./testSupport/fakeBridge";
import type { UpdateState } from "./autoUpdate";

type AutoUpdate = typeof import("./autoUpdate");

let bridge: FakeBridge | null = null;
let updates: AutoUpdate;

const idle: UpdateState = { installing: false, readyForRestart: false };
const installing: UpdateState = { installing: true, readyForRestart: false };
const ready: UpdateState = { installing: false, readyForRestart: true };
const offered = { version: "1.8.0", currentVersion: "1.7.1", notes: null, date: null };

// Each test gets the module's state fresh, as a new page would.
beforeEach(async () => {
  vi.resetModules();
  updates = await import("./autoUpdate");
});

afterEach(() => {
  bridge?.remove();
  bridge = null;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function updaterShell(answers: { check?: () => unknown; install?: () => unknown; restart?: () => unknown } = {}) {
  bridge = installFakeBridge((command) => {
    if (command === "plugin:updater|check") return answers.check ? answers.check() : null;
    if (command === "plugin:updater|download_and_install") return answers.install ? answers.install() : null;
    if (command === "plugin:process|restart") return answers.restart ? answers.restart() : null;
    return null;
  });
  return bridge;
}

function recordStates(): UpdateState[] {
  const seen: UpdateState[] = [];
  updates.subscribeUpdateState((state) => seen.push(state));
  return seen;
}

describe("checkForUpdate", () => {
  it("installs an offered update and waits for a restart", async () => {
    const fake = updaterShell({ check: () => offered });
    const seen = recordStates();
    await updates.checkForUpdate();
    expect(fake.calls.map(([command]) => command)).toEqual([
      "plugin:updater|check",
      "plugin:updater|download_and_install",
    ]);
    expect(seen).toEqual([idle, installing, ready]);

    // Further checks are skipped until the program restarts.
    await updates.checkForUpdate();
    expect(fake.calls).toHaveLength(2);
  });

  it("leaves the state alone when nothing is offered", async () => {
    const fake = updaterShell();
    const seen = recordStates();
    await updates.checkForUpdate();
    expect(fake.calls.map(([command]) => command)).toEqual(["plugin:updater|check"]);
    expect(seen).toEqual([idle]);
  });

  it.each([
    ["the check", { check: () => Promise.reject(new Error("manifest unreachable")) }, [idle, idle]],
    ["the check's answer, which is no update", { check: () => ({ version: 1.8 }) }, [idle, idle]],
    [
      "the download",
      { check: () => offered, install: () => Promise.reject(new Error("signature does not verify")) },
      [idle, installing, idle],
    ],
  ])("a failure of %s resets to idle and logs the warning", async (_name, answers, states) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    updaterShell(answers);
    const seen = recordStates();
    await expect(updates.checkForUpdate()).resolves.toBeUndefined();
    expect(seen).toEqual(states);
    expect(warn).toHaveBeenCalledWith("Automatic update check failed.", expect.any(Error));
  });

  it("stays installing on a Windows user agent", async () => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (WINDOWS NT 10.0; Win64; x64)");
    updaterShell({ check: () => offered });
    await updates.checkForUpdate();
    expect(updates.getUpdateState()).toEqual(installing);
  });

  it("skips a check while another runs", async () => {
    let answer: (value: unknown) => void = () => {};
    let checks = 0;
    const fake = updaterShell({
      check: () => (++checks === 1 ? new Promise((resolve) => (answer = resolve)) : null),
    });
    const first = updates.checkForUpdate();
    await updates.checkForUpdate();
    expect(fake.calls).toHaveLength(1);
    answer(null);
    await first;
    await updates.checkForUpdate();
    expect(fake.calls).toHaveLength(2);
  });

  it("does nothing in the browser", async () => {
    const seen = recordStates();
    await updates.checkForUpdate();
    await updates.startAutoUpdate();
    expect(seen).toEqual([idle]);
  });
});

describe("startAutoUpdate", () => {
  it("checks at once and then every ten minutes with one timer, however often it is started", async () => {
    vi.useFakeTimers();
    const fake = updaterShell();
    await updates.startAutoUpdate();
    await updates.startAutoUpdate();
    expect(fake.calls).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(fake.calls).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(599_999);
    expect(fake.calls).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.calls).toHaveLength(4);
  });

  it("retries on the next tick after a failed download", async () => {
    vi.useFakeTimers();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    let installs = 0;
    const fake = updaterShell({
      check: () => offered,
      install: () => (++installs === 1 ? Promise.reject(new Error("cut short")) : null),
    });
    await updates.startAutoUpdate();
    expect(updates.getUpdateState()).toEqual(idle);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(updates.getUpdateState()).toEqual(ready);
    expect(fake.calls.filter(([command]) => command === "plugin:updater|download_and_install")).toHaveLength(2);
  });
});

describe("subscribeUpdateState and restartApp", () => {
  it("calls a listener at once and on every change until it unsubscribes", async () => {
    updaterShell({ check: () => offered });
    const seen: UpdateState[] = [];
    const unsubscribe = updates.subscribeUpdateState((state) => seen.push(state));
    expect(seen).toEqual([idle]);
    const stay: UpdateState[] = [];
    updates.subscribeUpdateState((state) => stay.push(state));
    unsubscribe();
    await updates.checkForUpdate();
    expect(seen).toEqual([idle]);
    expect(stay).toEqual([idle, installing, ready]);
  });

  it("restarts through the process plugin and rejects when that fails", async () => {
    const fake = updaterShell({ restart: () => Promise.reject(new Error("denied")) });
    await expect(updates.restartApp()).rejects.toThrow("denied");
    expect(fake.calls).toEqual([["plugin:process|restart", {}]]);
    await settle();
  });
});
