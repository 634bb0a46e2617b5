import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { speechModelStorageKey } from "./speechChoices";
import { installEventBridge, type EventBridge, type EventBridgeHandler } from "./testSupport/eventBridge";
import { useDictation } from "./useDictation";

const model = "parakeet-tdt-0.6b-v2";
const row = (state: string) => ({ id: model, label: "v2", sublabel: "", state, progress: null, totalBytes: 1 });
const chooseModel = "Select a dictation model in Settings before recording.";
const microphone =
  "Couldn't access the microphone. If prompted, allow access — or enable it in System Settings > Privacy & Security > Microphone, then try again.";

let bridge: EventBridge;

function answering(state: string, failing: Record<string, unknown> = {}): EventBridgeHandler {
  return (command) => {
    if (command in failing) throw failing[command];
    return command === "speech_list_models" ? [row(state)] : null;
  };
}

async function mount(onText = vi.fn()) {
  const hook = renderHook(() => useDictation<string>(onText));
  await act(async () => {});
  return hook;
}

beforeEach(() => {
  localStorage.setItem(speechModelStorageKey, model);
  bridge = installEventBridge(answering("ready"));
});

afterEach(() => {
  bridge.remove();
  localStorage.clear();
});

describe("dictation readiness", () => {
  it.each<[string, string | null, string, boolean, string[]]>([
    ["a downloaded model is ready and loaded", model, "ready", true, ["speech_set_selected_model", "speech_preload"]],
    ["a model not downloaded is not ready", model, "not-downloaded", false, []],
    ["no chosen model is not ready", null, "ready", false, []],
  ])("%s", async (_name, stored, state, ready, loads) => {
    if (stored === null) localStorage.removeItem(speechModelStorageKey);
    bridge.setHandler(answering(state));
    const { result } = await mount();
    expect(result.current.ready).toBe(ready);
    expect(bridge.commands().filter((command) => command !== "speech_list_models")).toEqual(loads);
  });
});

describe("dictation start and stop", () => {
  it.each<[string, string, Record<string, unknown>, string[], string]>([
    ["starts with a ready model", "ready", {}, ["speech_start_recording"], ""],
    ["asks for a model when it is not downloaded", "not-downloaded", {}, [], chooseModel],
    [
      "cancels when the microphone is refused",
      "ready",
      { speech_start_recording: "denied" },
      ["speech_start_recording", "speech_cancel"],
      microphone,
    ],
  ])("%s", async (_name, state, failing, sent, error) => {
    bridge.setHandler(answering(state, failing));
    const { result } = await mount();
    bridge.calls.length = 0;
    await act(() => result.current.start("chat-a"));
    expect(bridge.commands().filter((command) => command !== "speech_list_models")).toEqual(sent);
    expect(result.current.error).toBe(error);
  });

  it.each<[string, unknown, string]>([
    ["with its reason", { message: "device lost" }, "device lost"],
    ["without a reason", "x", "Failed to stop recording."],
  ])("shows a failed stop %s and cancels", async (_name, failure, error) => {
    bridge.setHandler(answering("ready", { speech_stop_recording: failure }));
    const { result } = await mount();
    await act(() => result.current.stop());
    expect(result.current.error).toBe(error);
    expect(bridge.commands()).toContain("speech_cancel");
  });
});

describe("a model that does not load", () => {
  it.each<[string, string, (dictation: ReturnType<typeof useDictation<string>>) => Promise<void>, string]>([
    ["is not ready once the preload has failed", "speech_preload", async () => {}, ""],
    [
      "is not ready once a dictation has failed to load it",
      "speech_stop_recording",
      (dictation) => act(() => dictation.stop()),
      "Failed to load model parakeet-tdt-0.6b-v2: bad vocabulary",
    ],
  ])("%s", async (_name, loading, use, error) => {
    let loaded = false;
    bridge.setHandler((command) => {
      if (command === "speech_list_models") return [row(loaded ? "not-downloaded" : "ready")];
      if (command !== loading) return null;
      loaded = true;
      if (command === "speech_stop_recording") throw { code: "notLoaded", message: error };
      return null;
    });
    const { result } = await mount();
    await use(result.current);
    await act(async () => {});
    expect(result.current.ready).toBe(false);
    expect(result.current.error).toBe(error);
  });
});

describe("dictated text", () => {
  it("goes to the target the recording started for, and to none after a failed start", async () => {
    const onText = vi.fn();
    const { result } = await mount(onText);
    await act(() => result.current.start("chat-a"));
    act(() => bridge.emit("speech://text", { text: "hello" }));
    bridge.setHandler(answering("ready", { speech_start_recording: "denied" }));
    await act(() => result.current.start("chat-b"));
    act(() => bridge.emit("speech://text", { text: "late" }));
    expect(onText.mock.calls).toEqual([
      ["hello", "chat-a"],
      ["late", null],
    ]);
  });

  it("follows the recording phase and stops listening when unmounted", async () => {
    const { result, unmount } = await mount();
    act(() => bridge.emit("speech://recording-state", { status: "recording" }));
    expect(result.current.phase).toBe("recording");
    unmount();
    expect(bridge.listenerCount("speech://recording-state")).toBe(0);
    expect(bridge.listenerCount("speech://text")).toBe(0);
  });
});
