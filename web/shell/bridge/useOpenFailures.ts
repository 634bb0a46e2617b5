// A link the desktop shell sent to the system that the system could not open; it goes to the failed-open banner.
import { useEffect } from "react";
import { listenPageEvent, pageEvents } from "../../client/events";

export function useOpenFailures(report: (message: string) => void): void {
  useEffect(
    () =>
      listenPageEvent(pageEvents.openFailed, (payload) => {
        const message: unknown = payload?.message;
        report(typeof message === "string" && message ? message : "The link could not be opened.");
      }),
    [report],
  );
}
