import { afterEach, describe, expect, it, vi } from "vitest";
import { liveDebug, liveDebugKey } from "./liveDebug";
import { buildLiveFrameDocument } from "./frameScripts";

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("the live document's debug switch", () => {
  it.each([
    ["off", null, 0],
    ["on", "1", 1],
    ["any other value", "true", 0],
  ])("%s: the host writes %#", (_name, value, lines) => {
    if (value !== null) localStorage.setItem(liveDebugKey, value);
    const debug = vi.spyOn(console, "debug").mockImplementation(() => undefined);
    liveDebug("[kvn-live] saving", "a.html");
    expect(debug).toHaveBeenCalledTimes(lines);
  });

  it.each([
    ["off", null, "var DEBUG = false;"],
    ["on", "1", "var DEBUG = true;"],
  ])("%s: the frame's script is built with it", (_name, value, flag) => {
    if (value !== null) localStorage.setItem(liveDebugKey, value);
    const frame = buildLiveFrameDocument("<html><head></head><body></body></html>", "app://localhost");
    expect(frame).toContain(flag);
    expect(frame).not.toMatch(/console\.debug\("\[kvn-live\]/);
  });
});
