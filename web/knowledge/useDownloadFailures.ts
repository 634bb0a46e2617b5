// The desktop shell saves downloads itself and reports a failed one afterwards; it goes to the page's error slot.
import { useEffect } from "react";
import { listenPageEvent, pageEvents } from "../client/events";

export function useDownloadFailures(setAppError: (message: string) => void): void {
  useEffect(
    () =>
      listenPageEvent(pageEvents.downloadFailed, (payload) => {
        const message: unknown = payload?.message;
        setAppError(typeof message === "string" && message ? message : "The download could not be saved.");
      }),
    [setAppError],
  );
}
