// Listeners of the native speech events. Each resolves to its unsubscribe function.
import { desktopBridge } from "../client/bridge";
import { isDesktopRuntime } from "../client/runtime";
import type { RecordingStatus, SpeechDownloadProgress } from "./speechTypes";

export const speechEvents = {
  downloadProgress: "speech://download-progress",
  recordingState: "speech://recording-state",
  text: "speech://text",
} as const;

export type Unsubscribe = () => void;

async function listen(event: string, handler: (payload: unknown) => void): Promise<Unsubscribe> {
  const bridge = isDesktopRuntime() ? desktopBridge() : undefined;
  if (!bridge) return () => {};
  return bridge.listen(event, handler);
}

export function listenSpeechDownloadProgress(
  callback: (progress: SpeechDownloadProgress) => void,
): Promise<Unsubscribe> {
  return listen(speechEvents.downloadProgress, (payload) => callback(payload as SpeechDownloadProgress));
}

export function listenSpeechRecordingState(callback: (status: RecordingStatus) => void): Promise<Unsubscribe> {
  return listen(speechEvents.recordingState, (payload) => {
    const status = (payload as { status?: unknown } | null)?.status;
    if (typeof status === "string") callback(status as RecordingStatus);
  });
}

export function listenSpeechText(callback: (text: string) => void): Promise<Unsubscribe> {
  return listen(speechEvents.text, (payload) => {
    const text = (payload as { text?: unknown } | null)?.text;
    if (typeof text === "string") callback(text);
  });
}
