import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type BridgeHandler, type FakeBridge } from "./testSupport/fakeBridge";
import { applyWindowSizeMode } from "./windowSizeMode";

let bridge: FakeBridge | null = null;

afterEach(() => {
  bridge?.remove();
  bridge = null;
  vi.restoreAllMocks();
});

function shell(innerSize: { width: number; height: number }, restored: boolean, extra?: BridgeHandler) {
  bridge = installFakeBridge((command, args) => {
    const special = extra?.(command, args);
    if (special !== undefined) return special;
    if (command === "plugin:window|inner_size") return innerSize;
    if (command === "korvane_restore_main_window_state") return restored;
    return null;
  });
  return bridge;
}

const save = ["korvane_save_main_window_state", {}];
const persistence = (enabled: boolean) => ["korvane_set_main_window_state_persistence", { enabled }];
const minSize = (width: number, height: number) => ["plugin:window|set_min_size", { width, height }];
const size = (width: number, height: number) => ["plugin:window|set_size", { width, height }];
const innerSize = ["plugin:window|inner_size", {}];
const restore = ["korvane_restore_main_window_state", {}];

describe("applyWindowSizeMode", () => {
  it.each([
    [
      "signed in, no saved state: default size",
      { signedOut: false, leaving: false, inner: { width: 1100, height: 760 }, restored: false },
      [persistence(true), minSize(900, 640), restore, size(1100, 760)],
    ],
    [
      "signed in, saved state restored: no default size",
      { signedOut: false, leaving: false, inner: { width: 1100, height: 760 }, restored: true },
      [persistence(true), minSize(900, 640), restore],
    ],
    [
      "leaving signed in: save first, then shrink",
      { signedOut: true, leaving: true, inner: { width: 1100, height: 760 }, restored: false },
      [save, persistence(false), minSize(560, 620), innerSize, size(620, 680)],
    ],
    [
      "first call already signed out: no save",
      { signedOut: true, leaving: false, inner: { width: 1100, height: 760 }, restored: false },
      [persistence(false), minSize(560, 620), innerSize, size(620, 680)],
    ],
    [
      "signed out and already small enough",
      { signedOut: true, leaving: false, inner: { width: 620, height: 680 }, restored: false },
      [persistence(false), minSize(560, 620), innerSize],
    ],
    [
      "signed out on a scaled display: physical pixels compared as they stand",
      { signedOut: true, leaving: false, inner: { width: 1240, height: 1360 }, restored: false },
      [persistence(false), minSize(560, 620), innerSize, size(620, 680)],
    ],
    [
      "only the height too large",
      { signedOut: true, leaving: false, inner: { width: 600, height: 700 }, restored: false },
      [persistence(false), minSize(560, 620), innerSize, size(620, 680)],
    ],
  ])("%s", async (_name, { signedOut, leaving, inner, restored }, expected) => {
    const fake = shell(inner, restored);
    await applyWindowSizeMode(signedOut, leaving, () => false);
    expect(fake.calls).toEqual(expected);
  });

  it.each([
    ["after saving", 1, [save]],
    ["after switching persistence off", 2, [save, persistence(false)]],
    ["after the minimum size", 3, [save, persistence(false), minSize(560, 620)]],
    ["after reading the inner size", 4, [save, persistence(false), minSize(560, 620), innerSize]],
  ])("a superseded run stops %s", async (_name, callsBeforeCancel, expected) => {
    const fake = shell({ width: 1100, height: 760 }, false);
    await applyWindowSizeMode(true, true, () => fake.calls.length >= callsBeforeCancel);
    expect(fake.calls).toEqual(expected);
  });

  it("a superseded signed-in run stops after the restore", async () => {
    const fake = shell({ width: 1100, height: 760 }, false);
    await applyWindowSizeMode(false, false, () => fake.calls.length >= 3);
    expect(fake.calls).toEqual([persistence(true), minSize(900, 640), restore]);
  });

  it("a failing step ends the sequence with one warning and keeps what was done", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const failure = new Error("refused");
    const fake = shell({ width: 1100, height: 760 }, false, (command) => {
      if (command === "plugin:window|set_min_size") throw failure;
      return undefined;
    });
    await expect(applyWindowSizeMode(false, false, () => false)).resolves.toBeUndefined();
    expect(fake.calls).toEqual([persistence(true), minSize(900, 640)]);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith("Unable to update Korvane window size mode.", failure);
  });

  it("does nothing in the browser", async () => {
    const warn = vi.spyOn(console, "warn");
    await applyWindowSizeMode(true, true, () => false);
    expect(warn).not.toHaveBeenCalled();
    expect("__KORVANE__" in window).toBe(false);
  });
});
