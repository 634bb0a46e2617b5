// Pure rules of the Dictation tab: model rows under progress events, sizes, percentages, microphone choices.
import type { InputDevice, ModelStatusView, SpeechDownloadProgress } from "./speechTypes";

// The last file a download fetches; its finished event is the download's last.
const lastModelFile = "vocab.txt";

// True only for the event sent when the last file is complete. Overall progress is an estimate
// against catalogue sizes and can pass 1 before the end, so it never decides readiness.
export function isFinalProgressEvent(progress: SpeechDownloadProgress): boolean {
  return progress.file === lastModelFile && progress.totalBytes > 0 && progress.receivedBytes >= progress.totalBytes;
}

export function applyDownloadProgress(rows: ModelStatusView[], progress: SpeechDownloadProgress): ModelStatusView[] {
  return rows.map((row) => {
    if (row.id !== progress.modelId) return row;
    if (isFinalProgressEvent(progress)) return { ...row, state: "ready", progress: 1 };
    // A row the user deleted or that already finished is not turned back into a download.
    if (row.state === "ready") return row;
    return { ...row, state: "downloading", progress: progress.overallProgress };
  });
}

// A whole percentage between 0 and 100.
export function progressPercent(progress: number | null): number {
  if (progress === null || !Number.isFinite(progress)) return 0;
  return Math.min(100, Math.max(0, Math.round(progress * 100)));
}

export function formatModelSize(totalBytes: number): string {
  return `${Math.round(totalBytes / 1_048_576)} MB`;
}

export type InputDeviceChoice = { value: string; label: string };

// The default device is reached only through the empty choice, so the native side follows the system default.
export function inputDeviceChoices(devices: InputDevice[]): InputDeviceChoice[] {
  const fallback = devices.find((device) => device.isDefault);
  const first = { value: "", label: fallback ? `System Default (${fallback.label})` : "System Default" };
  return [
    first,
    ...devices.filter((device) => !device.isDefault).map((device) => ({ value: device.id, label: device.label })),
  ];
}

export function updateRow(rows: ModelStatusView[], id: string, change: Partial<ModelStatusView>): ModelStatusView[] {
  return rows.map((row) => (row.id === id ? { ...row, ...change } : row));
}
