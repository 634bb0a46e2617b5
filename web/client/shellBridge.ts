// The desktop shell's own commands (window, updater, process), reached over the bridge.
// They exist only in the desktop program; callers check the runtime first.
import type { AvailableUpdate, PhysicalSize } from "./records";
import { invokeDesktop } from "./runtime";

export const shellCommands = {
  startDragging: "plugin:window|start_dragging",
  innerSize: "plugin:window|inner_size",
  setSize: "plugin:window|set_size",
  setMinSize: "plugin:window|set_min_size",
  appVersion: "plugin:app|version",
  restart: "plugin:process|restart",
  updaterCheck: "plugin:updater|check",
  updaterDownloadAndInstall: "plugin:updater|download_and_install",
  openUrl: "plugin:opener|open_url",
} as const;

// Logical pixels, as the shell's size commands take them.
export type LogicalSize = { width: number; height: number };

export async function startWindowDragging(): Promise<void> {
  await invokeDesktop(shellCommands.startDragging, {});
}

export async function windowInnerSize(): Promise<PhysicalSize> {
  const answer = await invokeDesktop(shellCommands.innerSize, {});
  if (!isSize(answer)) throw new Error("The shell answered no window size.");
  return answer;
}

export async function setWindowSize(size: LogicalSize): Promise<void> {
  await invokeDesktop(shellCommands.setSize, { ...size });
}

export async function setWindowMinSize(size: LogicalSize): Promise<void> {
  await invokeDesktop(shellCommands.setMinSize, { ...size });
}

// Null when no newer version is offered.
export async function checkShellUpdate(): Promise<AvailableUpdate | null> {
  const answer = await invokeDesktop(shellCommands.updaterCheck, {});
  if (answer == null) return null;
  if (!isAvailableUpdate(answer)) throw new Error("The shell answered no update record.");
  return answer;
}

// Installs the update that the last check found.
export async function downloadAndInstallShellUpdate(): Promise<void> {
  await invokeDesktop(shellCommands.updaterDownloadAndInstall, {});
}

export async function restartProcess(): Promise<void> {
  await invokeDesktop(shellCommands.restart, {});
}

// The shell's version text, or null when it answers none.
export async function appVersion(): Promise<string | null> {
  const answer = await invokeDesktop(shellCommands.appVersion, {});
  return typeof answer === "string" && answer ? answer : null;
}

// Opens an address in the system browser; the shell's opener keeps its own allow-list.
export async function openUrl(url: string): Promise<void> {
  await invokeDesktop(shellCommands.openUrl, { url });
}

function isSize(value: unknown): value is PhysicalSize {
  if (typeof value !== "object" || value === null) return false;
  const { width, height } = value as Record<string, unknown>;
  return typeof width === "number" && typeof height === "number";
}

function isAvailableUpdate(value: unknown): value is AvailableUpdate {
  if (typeof value !== "object" || value === null) return false;
  const { version, currentVersion, notes, date } = value as Record<string, unknown>;
  const textOrNull = (field: unknown) => field === null || typeof field === "string";
  return typeof version === "string" && typeof currentVersion === "string" && textOrNull(notes) && textOrNull(date);
}
