// Typed wrappers of the shell's window-state and health commands.
import { invokeCommand } from "../invoke";

export function restoreMainWindowState() {
  return invokeCommand("korvane_restore_main_window_state");
}

export function saveMainWindowState() {
  return invokeCommand("korvane_save_main_window_state");
}

export function setMainWindowStatePersistence(enabled: boolean) {
  return invokeCommand("korvane_set_main_window_state_persistence", { enabled });
}

export function health() {
  return invokeCommand("korvane_health");
}
