import { afterEach, describe, expect, it } from "vitest";
import { createDictationTab, type DictationTab } from "./dictationTab";
import { speechInputDeviceStorageKey, speechModelChangedEvent, speechModelStorageKey } from "./speechChoices";
import type { ModelStatusView } from "./speechTypes";
import { englishModelRow } from "./testSupport/modelRows";
import { deferred, installEventBridge, type EventBridge } from "./testSupport/eventBridge";

const v2 = englishModelRow;
const v3: ModelStatusView = {
  ...v2,
  id: "parakeet-tdt-0.6b-v3",
  label: "Parakeet TDT v3",
  sublabel: "Best for multilingual",
};
const devices = [
  { id: "Built-in", label: "Built-in", isDefault: true },
  { id: "USB Mic", label: "USB Mic", isDefault: false },
];

let bridge: EventBridge | undefined;
afterEach(() => {
  bridge?.remove();
  bridge = undefined;
  localStorage.clear();
});

const settle = async () => {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
};

function loadedTab(rows: ModelStatusView[], handler: (command: string) => unknown = () => null) {
  bridge = installEventBridge((command) => {
    if (command === "speech_list_models") return rows;
    if (command === "speech_list_input_devices") return devices;
    return handler(command);
  });
  const tab = createDictationTab();
  tab.load();
  return tab;
}

describe("loading the tab", () => {
  it("selects a stored ready model and a stored microphone that is present", async () => {
    localStorage.setItem(speechModelStorageKey, "parakeet-tdt-0.6b-v3");
    localStorage.setItem(speechInputDeviceStorageKey, "USB Mic");
    const tab = loadedTab([v2, { ...v3, state: "ready" }]);
    await settle();
    expect(tab.store.getSnapshot()).toMatchObject({
      selectedModel: "parakeet-tdt-0.6b-v3",
      selectedDevice: "USB Mic",
      loaded: true,
      loading: false,
    });
    expect(bridge!.calls).toContainEqual(["speech_set_selected_model", { modelId: "parakeet-tdt-0.6b-v3" }]);
    expect(bridge!.calls).toContainEqual(["speech_set_input_device", { deviceId: "USB Mic" }]);
    tab.load();
    expect(bridge!.commands().filter((command) => command === "speech_list_models")).toHaveLength(1);
  });

  it("neither shows nor sends a stored microphone that is gone, nor a stored model that is not ready", async () => {
    localStorage.setItem(speechModelStorageKey, "parakeet-tdt-0.6b-v2");
    localStorage.setItem(speechInputDeviceStorageKey, "Old Headset");
    const tab = loadedTab([v2]);
    await settle();
    expect(tab.store.getSnapshot()).toMatchObject({ selectedModel: null, selectedDevice: null });
    expect(bridge!.commands()).toEqual(["speech_list_models", "speech_list_input_devices"]);
  });

  it("shows the fixed text for a native listing failure", async () => {
    bridge = installEventBridge((command) => {
      if (command === "speech_list_models") throw { code: "modelError", message: "native detail", status: null };
      return [];
    });
    const tab = createDictationTab();
    tab.load();
    await settle();
    expect(tab.store.getSnapshot()).toMatchObject({
      error: "Failed to load speech models.",
      loading: false,
      loaded: false,
    });
  });

  it("sends nothing outside the desktop", async () => {
    const tab = createDictationTab();
    tab.load();
    await settle();
    expect(tab.store.getSnapshot()).toMatchObject({ rows: [], devices: [], loaded: true });
  });
});

describe("download", () => {
  it("follows progress, never past 100 %, and turns ready only when the command completes or the last file is done", async () => {
    const answer = deferred<unknown>();
    const tab = loadedTab([v2, v3], (command) => (command === "speech_download_model" ? answer.promise : null));
    await settle();
    const stop = await tab.followProgress();
    let changed = 0;
    window.addEventListener(speechModelChangedEvent, () => (changed += 1));
    const download = tab.download(v2);
    const emit = (file: string, receivedBytes: number, totalBytes: number, overallProgress: number) =>
      bridge!.emit("speech://download-progress", { modelId: v2.id, file, receivedBytes, totalBytes, overallProgress });
    emit("encoder-model.int8.onnx", 5, 10, 0.5);
    expect(tab.store.getSnapshot().rows[0]).toMatchObject({ state: "downloading", progress: 0.5 });
    emit("nemo128.onnx", 1, 2, 1.02);
    expect(tab.store.getSnapshot().rows[0]).toMatchObject({ state: "downloading", progress: 1.02 });
    emit("vocab.txt", 100, 100, 1.03);
    expect(tab.store.getSnapshot().rows[0]?.state).toBe("ready");
    answer.resolve(null);
    await download;
    expect(tab.store.getSnapshot()).toMatchObject({ selectedModel: v2.id });
    expect(localStorage.getItem(speechModelStorageKey)).toBe(v2.id);
    expect(changed).toBe(1);
    stop();
    expect(bridge!.listenerCount("speech://download-progress")).toBe(0);
  });

  it("keeps another selected model when a second one is downloaded", async () => {
    localStorage.setItem(speechModelStorageKey, v3.id);
    const tab = loadedTab([v2, { ...v3, state: "ready" }]);
    await settle();
    await tab.download(v2);
    expect(tab.store.getSnapshot().selectedModel).toBe(v3.id);
    expect(localStorage.getItem(speechModelStorageKey)).toBe(v3.id);
  });

  it("returns the row to not downloaded with the fixed text after a native failure", async () => {
    const tab = loadedTab([v2], (command) => {
      if (command === "speech_download_model") throw { code: "downloadError", message: "HTTP 404", status: null };
      return null;
    });
    await settle();
    await tab.download(v2);
    expect(tab.store.getSnapshot()).toMatchObject({ error: "Download failed." });
    expect(tab.store.getSnapshot().rows[0]?.state).toBe("not-downloaded");
  });
});

describe("a model whose files did not open", () => {
  const problem =
    "The model's files could not be opened (Protobuf parsing failed.), so they were removed. Download the model again.";

  it("says why after its download fails, and forgets it on the next download", async () => {
    let listed = [v2];
    let download: () => unknown = () => {
      listed = [{ ...v2, problem }];
      throw { code: "downloadError", message: problem, status: null };
    };
    bridge = installEventBridge((command) => {
      if (command === "speech_list_models") return listed;
      if (command === "speech_list_input_devices") return devices;
      if (command === "speech_download_model") return download();
      return null;
    });
    const tab = createDictationTab();
    tab.load();
    await settle();
    await tab.download(v2);
    expect(tab.store.getSnapshot().rows[0]).toMatchObject({ state: "not-downloaded", problem });

    const held = deferred<null>();
    download = () => held.promise;
    const running = tab.download(v2);
    expect(tab.store.getSnapshot().rows[0]?.problem).toBeUndefined();
    held.resolve(null);
    await running;
  });
});

describe("delete, select and microphone", () => {
  it("deleting the selected model clears the selection and the stored key", async () => {
    localStorage.setItem(speechModelStorageKey, v2.id);
    const tab = loadedTab([{ ...v2, state: "ready" }]);
    await settle();
    await tab.remove(tab.store.getSnapshot().rows[0]!);
    expect(tab.store.getSnapshot()).toMatchObject({ selectedModel: null, success: "Parakeet TDT v2 deleted." });
    expect(tab.store.getSnapshot().rows[0]).toMatchObject({ state: "not-downloaded", progress: null });
    expect(localStorage.getItem(speechModelStorageKey)).toBeNull();
  });

  it.each([
    ["a device by name is stored", "USB Mic", "USB Mic", "USB Mic"],
    ["System Default removes the stored name and sends null", "", null, null],
  ])("%s", async (_name, choice, sent, stored) => {
    localStorage.setItem(speechInputDeviceStorageKey, "USB Mic");
    const tab = loadedTab([v2]);
    await settle();
    await tab.chooseDevice(choice);
    expect(bridge!.calls.at(-1)).toEqual(["speech_set_input_device", { deviceId: sent }]);
    expect(localStorage.getItem(speechInputDeviceStorageKey)).toBe(stored);
    expect(tab.store.getSnapshot().selectedDevice).toBe(sent);
  });

  it.each([
    [
      "select",
      (tab: DictationTab) => tab.select({ ...v2, state: "ready" }),
      "speech_set_selected_model",
      "Failed to select model.",
    ],
    ["delete", (tab: DictationTab) => tab.remove({ ...v2, state: "ready" }), "speech_delete_model", "Delete failed."],
    [
      "microphone",
      (tab: DictationTab) => tab.chooseDevice("USB Mic"),
      "speech_set_input_device",
      "Failed to set input device.",
    ],
  ])("a native %s failure shows its fixed text", async (_name, act, failing, text) => {
    const tab = loadedTab([v2], (command) => {
      if (command === failing) throw { code: "x", message: "native", status: null };
      return null;
    });
    await settle();
    await act(tab);
    expect(tab.store.getSnapshot().error).toBe(text);
  });
});
