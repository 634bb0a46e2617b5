import { afterEach, describe, expect, it } from "vitest";
import {
  speechCancel,
  speechDeleteModel,
  speechDownloadModel,
  speechListInputDevices,
  speechListModels,
  speechPreload,
  speechSetInputDevice,
  speechSetSelectedModel,
  speechStartRecording,
  speechStopRecording,
} from "./speechCommands";
import { listenSpeechDownloadProgress, listenSpeechRecordingState, listenSpeechText } from "./speechEvents";
import { restoreStoredInputDevice } from "./restoreInputDevice";
import { speechInputDeviceStorageKey } from "./speechChoices";
import { installEventBridge, type EventBridge } from "./testSupport/eventBridge";

const wrappers: [
  name: string,
  call: () => Promise<unknown>,
  command: string,
  args: Record<string, unknown>,
  outside: unknown,
][] = [
  ["list input devices", speechListInputDevices, "speech_list_input_devices", {}, []],
  ["list models", speechListModels, "speech_list_models", {}, []],
  [
    "download",
    () => speechDownloadModel("parakeet-tdt-0.6b-v2"),
    "speech_download_model",
    { modelId: "parakeet-tdt-0.6b-v2" },
    undefined,
  ],
  [
    "delete",
    () => speechDeleteModel("parakeet-tdt-0.6b-v3"),
    "speech_delete_model",
    { modelId: "parakeet-tdt-0.6b-v3" },
    undefined,
  ],
  [
    "select",
    () => speechSetSelectedModel("parakeet-tdt-0.6b-v2"),
    "speech_set_selected_model",
    { modelId: "parakeet-tdt-0.6b-v2" },
    undefined,
  ],
  ["preload", speechPreload, "speech_preload", {}, undefined],
  [
    "input device by name",
    () => speechSetInputDevice("USB Mic"),
    "speech_set_input_device",
    { deviceId: "USB Mic" },
    undefined,
  ],
  ["system default input", () => speechSetInputDevice(null), "speech_set_input_device", { deviceId: null }, undefined],
  ["start", speechStartRecording, "speech_start_recording", {}, undefined],
  ["stop", speechStopRecording, "speech_stop_recording", {}, { text: "" }],
  ["cancel", speechCancel, "speech_cancel", {}, undefined],
];

let bridge: EventBridge | undefined;
afterEach(() => {
  bridge?.remove();
  bridge = undefined;
  localStorage.clear();
});

describe("speech wrappers", () => {
  it.each(wrappers)("%s sends its command in the desktop", async (_name, call, command, args) => {
    bridge = installEventBridge();
    await call();
    expect(bridge.calls).toEqual([[command, args]]);
  });

  it.each(wrappers)("%s answers an empty result in the browser", async (_name, call, _command, _args, outside) => {
    await expect(call()).resolves.toEqual(outside);
  });

  it("passes a native failure through as the rejection", async () => {
    const failure = { code: "modelError", message: "gone", status: null };
    bridge = installEventBridge(() => {
      throw failure;
    });
    await expect(speechDownloadModel("parakeet-tdt-0.6b-v2")).rejects.toBe(failure);
  });
});

describe("speech listeners", () => {
  it("hand each event's part to the callback until unsubscribed", async () => {
    bridge = installEventBridge();
    const seen: unknown[] = [];
    const stops = await Promise.all([
      listenSpeechDownloadProgress((progress) => seen.push(progress)),
      listenSpeechRecordingState((status) => seen.push(status)),
      listenSpeechText((text) => seen.push(text)),
    ]);
    const progress = {
      modelId: "parakeet-tdt-0.6b-v2",
      file: "nemo128.onnx",
      receivedBytes: 1,
      totalBytes: 2,
      overallProgress: 0.5,
    };
    bridge.emit("speech://download-progress", progress);
    bridge.emit("speech://recording-state", { status: "recording" });
    bridge.emit("speech://text", { text: "hello there" });
    expect(seen).toEqual([progress, "recording", "hello there"]);
    for (const stop of stops) stop();
    bridge.emit("speech://text", { text: "late" });
    expect(seen).toHaveLength(3);
  });

  it("resolve to a function that does nothing in the browser", async () => {
    const stop = await listenSpeechText(() => {});
    expect(() => stop()).not.toThrow();
  });
});

describe("restoring the stored microphone at start", () => {
  const devices = [
    { id: "Built-in", label: "Built-in", isDefault: true },
    { id: "USB Mic", label: "USB Mic", isDefault: false },
  ];

  it.each([
    [
      "a stored microphone that is present is sent",
      "USB Mic",
      [
        ["speech_list_input_devices", {}],
        ["speech_set_input_device", { deviceId: "USB Mic" }],
      ],
    ],
    ["a microphone that is gone is not sent", "Old Headset", [["speech_list_input_devices", {}]]],
    ["nothing stored sends nothing", null, []],
  ])("%s", async (_name, stored, expected) => {
    if (stored) localStorage.setItem(speechInputDeviceStorageKey, stored);
    bridge = installEventBridge((command) => (command === "speech_list_input_devices" ? devices : null));
    await restoreStoredInputDevice();
    expect(bridge.calls).toEqual(expected);
  });
});
