// Switches the main window between its compact signed-out size and the full signed-in size.
import { restoreMainWindowState, saveMainWindowState, setMainWindowStatePersistence } from "../client/wrappers/shell";
import { isDesktopRuntime } from "../client/runtime";
import { setWindowMinSize, setWindowSize, windowInnerSize, type LogicalSize } from "../client/shellBridge";

export const signedOutMinimumSize: LogicalSize = { width: 560, height: 620 };
export const signedOutTargetSize: LogicalSize = { width: 620, height: 680 };
export const signedInMinimumSize: LogicalSize = { width: 900, height: 640 };
export const signedInDefaultSize: LogicalSize = { width: 1100, height: 760 };

class Cancelled extends Error {}

// Never rejects: a failing step ends the sequence with a warning, and steps already done stay done.
export async function applyWindowSizeMode(
  signedOut: boolean,
  leavingSignedIn: boolean,
  isCancelled: () => boolean,
): Promise<void> {
  if (!isDesktopRuntime()) return;
  // A superseded run stops between steps; what it already sent to the native side stays sent.
  const step = async <T>(run: () => Promise<T>): Promise<T> => {
    const result = await run();
    if (isCancelled()) throw new Cancelled();
    return result;
  };
  try {
    if (signedOut) {
      if (leavingSignedIn) await step(() => saveMainWindowState());
      await step(() => setMainWindowStatePersistence(false));
      await step(() => setWindowMinSize(signedOutMinimumSize));
      // Physical pixels compared with logical bounds as they stand: on a scaled display the
      // window is always brought to the target size, which is what the signed-out screens need.
      const inner = await step(() => windowInnerSize());
      if (inner.width > signedOutTargetSize.width || inner.height > signedOutTargetSize.height) {
        await setWindowSize(signedOutTargetSize);
      }
      return;
    }
    await step(() => setMainWindowStatePersistence(true));
    await step(() => setWindowMinSize(signedInMinimumSize));
    const restored = await step(() => restoreMainWindowState());
    if (restored === true) return;
    await setWindowSize(signedInDefaultSize);
  } catch (error) {
    if (error instanceof Cancelled) return;
    console.warn("Unable to update Korvane window size mode.", error);
  }
}
