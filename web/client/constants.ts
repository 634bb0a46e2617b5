// Page client constants, fixed for the life of the page.

// The global that the desktop shell's bridge installs; its presence means the desktop runtime.
export const bridgeGlobalName = "__KORVANE__";

export const authStorageKey = "korvane.auth.v1";
export const baseUrlStorageKey = "korvane.baseUrl.v1";
export const chatScrollBehaviorStorageKey = "korvane.chatScrollBehavior.v1";

export const defaultBaseUrl = "http://127.0.0.1:8000";

// The page's knowledge root, reported by the browser health result.
export const knowledgeRoot = "";

// How long a secure-storage command may take before the caller gives up on it.
export const secureStorageTimeoutMs = 3000;

// One id per loaded page: document updates carry it so that their knowledge-event echoes can be recognised.
export const windowOrigin: string = makeWindowOrigin();

function makeWindowOrigin(): string {
  const source = globalThis.crypto;
  if (typeof source?.randomUUID === "function") return source.randomUUID();
  // randomUUID exists only in secure contexts; a page served over plain http elsewhere still has getRandomValues.
  const bytes = source.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
