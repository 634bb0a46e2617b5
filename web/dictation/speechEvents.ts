// Listeners of the native speech events. Each resolves to its unsubscribe function.
import { listenPageEvent, pageEvents, type PageEvent } from "../client/events";
import type { RecordingStatus, SpeechDownloadProgress } from "./speechTypes";

export type Unsubscribe = () => void;

async function listen<Payload>(event: PageEvent<Payload>, handler: (payload: Payload) => void): Promise<Unsubscribe> {
  return listenPageEvent(event, handler) ?? (() => {});
}

export function listenSpeechDownloadProgress(
  callback: (progress: SpeechDownloadProgress) => void,
): Promise<Unsubscribe> {
  return listen(pageEvents.speechDownloadProgress, callback);
}

export function listenSpeechRecordingState(callback: (status: RecordingStatus) => void): Promise<Unsubscribe> {
  return listen(pageEvents.speechRecordingState, (payload) => {
    const status: unknown = payload?.status;
    if (typeof status === "string") callback(status as RecordingStatus);
  });
}

export function listenSpeechText(callback: (text: string) => void): Promise<Unsubscribe> {
  return listen(pageEvents.speechText, (payload) => {
    const text: unknown = payload?.text;
    if (typeof text === "string") callback(text);
  });
}
