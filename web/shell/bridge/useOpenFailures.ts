// A link the desktop shell sent to the system that the system could not open; it goes to the page's error slot.
import { useEffect } from "react";
import { listenPageEvent, pageEvents } from "../../client/events";

export function useOpenFailures(setAppError: (message: string) => void): void {
  useEffect(
    () =>
      listenPageEvent(pageEvents.openFailed, (payload) => {
        const message: unknown = payload?.message;
        setAppError(typeof message === "string" && message ? message : "The link could not be opened.");
      }),
    [setAppError],
  );
}
