// The live document's console lines (tagged "[kvn-live]", at debug level) are written only while this
// switch is on in the page's local storage: localStorage.setItem("korvane.debug.live", "1").
export const liveDebugKey = "korvane.debug.live";

export function liveDebugEnabled(): boolean {
  try {
    return window.localStorage.getItem(liveDebugKey) === "1";
  } catch {
    return false;
  }
}

export function liveDebug(...line: unknown[]): void {
  if (liveDebugEnabled()) console.debug(...line);
}
