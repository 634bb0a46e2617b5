import { describe, expect, it } from "vitest";
import { applyDownloadProgress, formatModelSize, inputDeviceChoices, progressPercent } from "./speechModels";
import type { ModelStatusView, SpeechDownloadProgress } from "./speechTypes";

const row = (change: Partial<ModelStatusView> = {}): ModelStatusView => ({
  id: "parakeet-tdt-0.6b-v2",
  label: "Parakeet TDT v2",
  sublabel: "Best for English",
  state: "downloading",
  progress: 0,
  totalBytes: 660_000_000,
  ...change,
});

const event = (change: Partial<SpeechDownloadProgress>): SpeechDownloadProgress => ({
  modelId: "parakeet-tdt-0.6b-v2",
  file: "encoder-model.int8.onnx",
  receivedBytes: 1000,
  totalBytes: 652_000_000,
  overallProgress: 0.3,
  ...change,
});

describe("applyDownloadProgress", () => {
  it.each([
    ["a mid-download event shows its fraction", row(), event({}), { state: "downloading", progress: 0.3 }],
    [
      "progress past 1 in an earlier file stays downloading",
      row(),
      event({ overallProgress: 1.02 }),
      { state: "downloading", progress: 1.02 },
    ],
    [
      "progress past 1 while the last file is still arriving stays downloading",
      row(),
      event({ file: "vocab.txt", receivedBytes: 50_000, totalBytes: 100_000, overallProgress: 1.02 }),
      { state: "downloading", progress: 1.02 },
    ],
    [
      "the last file complete makes the model ready even below 1",
      row(),
      event({ file: "vocab.txt", receivedBytes: 100_000, totalBytes: 100_000, overallProgress: 0.98 }),
      { state: "ready", progress: 1 },
    ],
    [
      "an event reaches a row that was not downloading in this dialog",
      row({ state: "not-downloaded", progress: null }),
      event({}),
      { state: "downloading", progress: 0.3 },
    ],
    [
      "a ready row is not turned back into a download",
      row({ state: "ready", progress: 1 }),
      event({ overallProgress: 0.5 }),
      { state: "ready", progress: 1 },
    ],
  ])("%s", (_name, before, progress, expected) => {
    const [after] = applyDownloadProgress([before], progress);
    expect(after).toMatchObject(expected);
  });

  it("leaves the rows of other models alone", () => {
    const other = row({ id: "parakeet-tdt-0.6b-v3", state: "not-downloaded", progress: null });
    const rows = applyDownloadProgress([row(), other], event({}));
    expect(rows[1]).toBe(other);
  });
});

describe("progressPercent", () => {
  it.each([
    ["nothing yet", null, 0],
    ["a fraction rounds to a whole percent", 0.456, 46],
    ["exactly done", 1, 100],
    ["an estimate past the end never passes 100", 1.02, 100],
    ["a negative value is 0", -0.1, 0],
    ["not a number is 0", Number.NaN, 0],
  ])("%s", (_name, progress, expected) => {
    expect(progressPercent(progress)).toBe(expected);
  });
});

describe("formatModelSize", () => {
  it.each([
    ["the catalogue size", 660_000_000, "629 MB"],
    ["half a megabyte rounds up", 524_288, "1 MB"],
    ["nothing", 0, "0 MB"],
  ])("%s", (_name, bytes, expected) => {
    expect(formatModelSize(bytes)).toBe(expected);
  });
});

describe("inputDeviceChoices", () => {
  it.each([
    ["no devices", [], [{ value: "", label: "System Default" }]],
    [
      "the default device only through the empty choice",
      [
        { id: "USB Mic", label: "USB Mic", isDefault: false },
        { id: "pulse", label: "PulseAudio", isDefault: true },
      ],
      [
        { value: "", label: "System Default (PulseAudio)" },
        { value: "USB Mic", label: "USB Mic" },
      ],
    ],
    [
      "no default device named",
      [{ id: "hw:1", label: "Headset", isDefault: false }],
      [
        { value: "", label: "System Default" },
        { value: "hw:1", label: "Headset" },
      ],
    ],
  ])("%s", (_name, devices, expected) => {
    expect(inputDeviceChoices(devices)).toEqual(expected);
  });
});
