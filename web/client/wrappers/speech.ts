// Typed wrappers of the speech engine commands.
import { invokeCommand } from "../invoke";

export function speechListModels() {
  return invokeCommand("speech_list_models");
}

export function speechDownloadModel(modelId: string) {
  return invokeCommand("speech_download_model", { modelId });
}

export function speechDeleteModel(modelId: string) {
  return invokeCommand("speech_delete_model", { modelId });
}

export function speechSetSelectedModel(modelId: string) {
  return invokeCommand("speech_set_selected_model", { modelId });
}

export function speechPreload() {
  return invokeCommand("speech_preload");
}

export function speechListInputDevices() {
  return invokeCommand("speech_list_input_devices");
}

export function speechSetInputDevice(deviceId?: string | null) {
  return invokeCommand("speech_set_input_device", { deviceId });
}

export function speechStartRecording() {
  return invokeCommand("speech_start_recording");
}

export function speechStopRecording() {
  return invokeCommand("speech_stop_recording");
}

export function speechCancel() {
  return invokeCommand("speech_cancel");
}
