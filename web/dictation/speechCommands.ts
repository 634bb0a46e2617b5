// The page's speech calls. Outside the desktop nothing is sent and each answers an empty result.
import * as client from "../client/wrappers/speech";
import { isDesktopRuntime } from "../client/runtime";
import type { InputDevice, ModelId, ModelStatusView, TranscriptionResult } from "./speechTypes";

function desktopOnly<T>(call: () => Promise<unknown>, outside: T): Promise<T> {
  if (!isDesktopRuntime()) return Promise.resolve(outside);
  return call() as Promise<T>;
}

export function speechListInputDevices(): Promise<InputDevice[]> {
  return desktopOnly(client.speechListInputDevices, []);
}

// The rows also take the page's own "downloading" state, so they are typed as the page's rows.
export function speechListModels(): Promise<ModelStatusView[]> {
  return desktopOnly(client.speechListModels, []);
}

export async function speechDownloadModel(modelId: ModelId): Promise<void> {
  await desktopOnly(() => client.speechDownloadModel(modelId), undefined);
}

export async function speechDeleteModel(modelId: ModelId): Promise<void> {
  await desktopOnly(() => client.speechDeleteModel(modelId), undefined);
}

export async function speechSetSelectedModel(modelId: ModelId): Promise<void> {
  await desktopOnly(() => client.speechSetSelectedModel(modelId), undefined);
}

export async function speechPreload(): Promise<void> {
  await desktopOnly(client.speechPreload, undefined);
}

// Null follows the system's default input device, also when it changes later.
export async function speechSetInputDevice(deviceId: string | null): Promise<void> {
  await desktopOnly(() => client.speechSetInputDevice(deviceId), undefined);
}

export async function speechStartRecording(): Promise<void> {
  await desktopOnly(client.speechStartRecording, undefined);
}

// The native answer is the record {text}.
export function speechStopRecording(): Promise<TranscriptionResult> {
  return desktopOnly(client.speechStopRecording, { text: "" });
}

export async function speechCancel(): Promise<void> {
  await desktopOnly(client.speechCancel, undefined);
}
