// One wrapper per speech command. Outside the desktop nothing is sent and each answers an empty result.
import { invokeCommand } from "../client/invoke";
import { isDesktopRuntime } from "../client/runtime";
import type { InputDevice, ModelId, ModelStatusView, TranscriptionResult } from "./speechTypes";

function desktopOnly<T>(command: string, args: Record<string, unknown>, outside: T): Promise<T> {
  if (!isDesktopRuntime()) return Promise.resolve(outside);
  return invokeCommand<T>(command, args);
}

export function speechListInputDevices(): Promise<InputDevice[]> {
  return desktopOnly("speech_list_input_devices", {}, []);
}

export function speechListModels(): Promise<ModelStatusView[]> {
  return desktopOnly("speech_list_models", {}, []);
}

export async function speechDownloadModel(modelId: ModelId): Promise<void> {
  await desktopOnly("speech_download_model", { modelId }, undefined);
}

export async function speechDeleteModel(modelId: ModelId): Promise<void> {
  await desktopOnly("speech_delete_model", { modelId }, undefined);
}

export async function speechSetSelectedModel(modelId: ModelId): Promise<void> {
  await desktopOnly("speech_set_selected_model", { modelId }, undefined);
}

export async function speechPreload(): Promise<void> {
  await desktopOnly("speech_preload", {}, undefined);
}

// Null follows the system's default input device, also when it changes later.
export async function speechSetInputDevice(deviceId: string | null): Promise<void> {
  await desktopOnly("speech_set_input_device", { deviceId }, undefined);
}

export async function speechStartRecording(): Promise<void> {
  await desktopOnly("speech_start_recording", {}, undefined);
}

export function speechStopRecording(): Promise<TranscriptionResult> {
  return desktopOnly<TranscriptionResult>("speech_stop_recording", {}, { text: "" });
}

export async function speechCancel(): Promise<void> {
  await desktopOnly("speech_cancel", {}, undefined);
}
