// A link the desktop shell sent to the system that the system could not open; it goes to the failed-open banner.
import { useEffect } from "react";
import { desktopBridge } from "../../client/bridge";

export const openFailedEvent = "opener://failed";

export function useOpenFailures(report: (message: string) => void): void {
  useEffect(() => {
    const bridge = desktopBridge();
    if (!bridge) return;
    return bridge.listen(openFailedEvent, (payload) => {
      const message = (payload as { message?: unknown } | null)?.message;
      report(typeof message === "string" && message ? message : "The link could not be opened.");
    });
  }, [report]);
}
