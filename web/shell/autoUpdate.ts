// Checks for a new version at start and every ten minutes, installs it, and restarts on request.
import { isDesktopRuntime } from "../client/runtime";
import { checkShellUpdate, downloadAndInstallShellUpdate, restartProcess } from "../client/shellBridge";
import { clearUpdateError, setUpdateError, type UpdateState } from "../shared/shellStore";
import { createStore } from "../shared/store";

export type { UpdateState };

export const restartFailedMessage =
  "Korvane could not restart automatically. Quit and reopen the app to finish updating.";

export type UpdateStateListener = (state: UpdateState) => void;

export const updateCheckIntervalMs = 600_000;

const updateStore = createStore<UpdateState>({ installing: false, readyForRestart: false });
let timer: ReturnType<typeof setInterval> | null = null;
let checkRunning = false;

export function getUpdateState(): UpdateState {
  return updateStore.getSnapshot();
}

// Tells `listener` the state now and at every change after.
export function subscribeUpdateState(listener: UpdateStateListener): () => void {
  listener(updateStore.getSnapshot());
  return updateStore.subscribe(() => listener(updateStore.getSnapshot()));
}

function setUpdateState(next: UpdateState): void {
  updateStore.setState(next);
}

// On Windows the installer ends the program itself, so the state never reaches "ready".
function isWindowsUserAgent(): boolean {
  return typeof navigator !== "undefined" && /windows/i.test(navigator.userAgent);
}

export async function startAutoUpdate(): Promise<void> {
  if (!isDesktopRuntime()) return;
  if (timer === null) timer = setInterval(() => void checkForUpdate(), updateCheckIntervalMs);
  await checkForUpdate();
}

export async function checkForUpdate(): Promise<void> {
  const { installing, readyForRestart } = updateStore.getSnapshot();
  if (!isDesktopRuntime() || installing || readyForRestart || checkRunning) return;
  checkRunning = true;
  try {
    const update = await checkShellUpdate();
    if (!update) return;
    setUpdateState({ installing: true, readyForRestart: false });
    await downloadAndInstallShellUpdate();
    if (isWindowsUserAgent()) return;
    setUpdateState({ installing: false, readyForRestart: true });
  } catch (error) {
    setUpdateState({ installing: false, readyForRestart: false });
    console.warn("Automatic update check failed.", error);
  } finally {
    checkRunning = false;
  }
}

export async function restartApp(): Promise<void> {
  await restartProcess();
}

// The update banner's restart button: a failed restart leaves the banner with what to do instead.
export function restartForUpdate(): void {
  clearUpdateError();
  restartApp().catch((error: unknown) => {
    console.warn("Unable to restart Korvane after update.", error);
    setUpdateError(restartFailedMessage);
  });
}
