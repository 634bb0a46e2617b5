// The two stored dictation choices and the window event that tells the composer the model choice changed.
import type { ModelId } from "./speechTypes";

export const speechModelStorageKey = "korvane.speech.model.v1";
export const speechInputDeviceStorageKey = "korvane.speech.inputDevice.v1";
export const speechModelChangedEvent = "korvane:speech-model-changed";

const modelIds: readonly string[] = ["parakeet-tdt-0.6b-v2", "parakeet-tdt-0.6b-v3"];

export function isModelId(value: unknown): value is ModelId {
  return typeof value === "string" && modelIds.includes(value);
}

export function readStoredSpeechModel(): ModelId | null {
  const stored = storage()?.getItem(speechModelStorageKey) ?? null;
  return isModelId(stored) ? stored : null;
}

export function storeSpeechModel(modelId: ModelId | null): void {
  if (modelId === null) storage()?.removeItem(speechModelStorageKey);
  else storage()?.setItem(speechModelStorageKey, modelId);
}

export function readStoredInputDevice(): string | null {
  return storage()?.getItem(speechInputDeviceStorageKey) || null;
}

// Null stands for "System Default", which is kept by storing nothing.
export function storeInputDevice(deviceId: string | null): void {
  if (deviceId === null) storage()?.removeItem(speechInputDeviceStorageKey);
  else storage()?.setItem(speechInputDeviceStorageKey, deviceId);
}

export function announceSpeechModelChanged(): void {
  window.dispatchEvent(new Event(speechModelChangedEvent));
}

function storage(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    // Storage can be refused outright; the choices then last only as long as the page.
    return null;
  }
}
