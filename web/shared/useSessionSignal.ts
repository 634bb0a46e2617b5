import { useEffectEvent, useLayoutEffect } from "react";
import { loginRequested, serverEditing, sessionEnded } from "./session";
import type { Signal } from "./store";

// Runs the latest listener on each emission while the component is mounted.
function useSignal(signal: Signal<void>, listener: () => void): void {
  const onEmit = useEffectEvent(listener);
  // Before any passive effect of the page, so that an emission from one at mount is heard.
  useLayoutEffect(() => signal.subscribe(() => onEmit()), [signal]);
}

// A hook's share of the session end: clear what it holds of the session that ended.
export function useSessionEnd(listener: () => void): void {
  useSignal(sessionEnded, listener);
}

export function useLoginRequest(listener: () => void): void {
  useSignal(loginRequested, listener);
}

export function useServerEditing(listener: () => void): void {
  useSignal(serverEditing, listener);
}
