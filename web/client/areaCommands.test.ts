import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as wrappers from "./areaCommands";
import { isCommandName } from "./commands";

let invoke: ReturnType<typeof vi.fn<(cmd: string, args?: Record<string, unknown>) => Promise<unknown>>>;

beforeEach(() => {
  invoke = vi.fn(async () => null);
  window.__KORVANE__ = { invoke, listen: () => () => {} };
});

afterEach(() => {
  delete window.__KORVANE__;
});

// speechGetState names speech_get_state; health names korvane_health.
function commandOf(wrapper: string): string {
  const snake = wrapper.replace(/[A-Z]/g, (letter) => `_${letter.toLowerCase()}`);
  return snake.startsWith("speech_") ? snake : `korvane_${snake}`;
}

describe("area command wrappers", () => {
  const entries = Object.entries(wrappers) as [string, (...args: unknown[]) => Promise<unknown>][];

  it.each(entries)("%s calls the command named after it", async (name, wrapper) => {
    const command = commandOf(name);
    expect(isCommandName(command)).toBe(true);
    await wrapper("a1", "a2", "a3", "a4", "a5", "a6");
    expect(invoke).toHaveBeenCalledOnce();
    expect(invoke.mock.calls[0]![0]).toBe(command);
  });

  it("passes positional arguments under the table's keys", async () => {
    await wrappers.pinnedAppsUpsert("t", null, "~/raw/app.html", "App", "star", 2);
    expect(invoke).toHaveBeenCalledWith("korvane_pinned_apps_upsert", {
      accessToken: "t",
      documentId: null,
      path: "~/raw/app.html",
      title: "App",
      icon: "star",
      position: 2,
    });
  });
});
