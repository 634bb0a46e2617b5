// The desktop shell saves downloads itself and reports a failed one afterwards; it goes to the page's error slot.
import { useEffect } from "react";
import { desktopBridge } from "../client/bridge";

export const downloadFailedEvent = "download://failed";

export function useDownloadFailures(setAppError: (message: string) => void): void {
  useEffect(() => {
    const bridge = desktopBridge();
    if (!bridge) return;
    return bridge.listen(downloadFailedEvent, (payload) => {
      const message = (payload as { message?: unknown } | null)?.message;
      setAppError(typeof message === "string" && message ? message : "The download could not be saved.");
    });
  }, [setAppError]);
}
