// Which runtime the page runs in, and which server it talks to.
import { apiRootOf, normalizeBaseUrl, socketUrlOf } from "./baseUrl";
import { desktopBridge, type DesktopBridge } from "./bridge";
import { baseUrlStorageKey, bridgeGlobalName, defaultBaseUrl } from "./constants";
import { restoredSessionCache } from "./sessionCache";

let baseUrl = defaultBaseUrl;

// Read anew on every use: the bridge is the shell's to install.
export function isDesktopRuntime(): boolean {
  return typeof window !== "undefined" && bridgeGlobalName in window;
}

export function runtimeName(): string {
  return isDesktopRuntime() ? "desktop" : "web";
}

// The server origin in use.
export function currentBaseUrl(): string {
  return baseUrl;
}

// The API root; callers ask again for every request so that a new server applies at once.
export function apiBaseUrl(): string {
  return apiRootOf(baseUrl);
}

// The WebSocket address of a path under the API root.
export function apiSocketUrl(path: string): string {
  return socketUrlOf(apiBaseUrl() + path);
}

export function loadStoredBaseUrl(): string | null {
  const storage = localStorageOrNull();
  if (!storage) return null;
  const stored = storage.getItem(baseUrlStorageKey);
  if (!stored) return null;
  try {
    return normalizeBaseUrl(stored);
  } catch {
    // Left by an earlier build whose rules were looser: forget it and ask again.
    clearStoredBaseUrl();
    return null;
  }
}

export function clearStoredBaseUrl(): void {
  localStorageOrNull()?.removeItem(baseUrlStorageKey);
  delete restoredSessionCache[runtimeName()];
}

// Switches the server. In the desktop the native side is told first, and nothing changes when it refuses.
export async function setBaseUrl(text: string): Promise<string> {
  const origin = normalizeBaseUrl(text);
  // Straight through the bridge: the web fallback must never answer for the native side.
  if (isDesktopRuntime()) await invokeDesktop("korvane_set_base_url", { baseUrl: origin });
  baseUrl = origin;
  localStorageOrNull()?.setItem(baseUrlStorageKey, origin);
  delete restoredSessionCache[runtimeName()];
  return origin;
}

// Calls a native command over the shell's bridge. A bridge global that is not usable fails the call.
export function invokeDesktop(name: string, args: Record<string, unknown>): Promise<unknown> {
  try {
    return (desktopBridge() as DesktopBridge).invoke(name, args);
  } catch (error) {
    return Promise.reject(error);
  }
}

function localStorageOrNull(): Storage | null {
  if (typeof window === "undefined") return null;
  try {
    return window.localStorage;
  } catch {
    // Storage may be refused outright (sandboxed or opaque origins); the page then keeps nothing.
    return null;
  }
}
