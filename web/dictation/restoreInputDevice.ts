// Hands the stored microphone to the native side when the page starts, so that a dictation after a
// restart records from the device the settings show rather than from the system default.
import { readStoredInputDevice } from "./speechChoices";
import { speechListInputDevices, speechSetInputDevice } from "./speechCommands";
import { isDesktopRuntime } from "../client/runtime";

export async function restoreStoredInputDevice(): Promise<void> {
  if (!isDesktopRuntime()) return;
  const stored = readStoredInputDevice();
  if (!stored) return;
  try {
    const devices = await speechListInputDevices();
    // A microphone that is gone is not sent: the native side would refuse to record with it.
    if (devices.some((device) => device.id === stored)) await speechSetInputDevice(stored);
  } catch (error) {
    console.warn("[speech] could not restore the stored microphone", error);
  }
}
