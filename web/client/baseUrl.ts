// Validation of the server origin that the user types.

// Returns the origin (scheme, "//", host and non-default port) that the text names, or throws with the text to show.
export function normalizeBaseUrl(text: string): string {
  const trimmed = text.trim();
  if (!trimmed) throw new Error("Enter your Korvane URL.");
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    throw new Error("Enter a valid Korvane URL.");
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") {
    throw new Error("Korvane URL must start with http:// or https://.");
  }
  if (!url.hostname) throw new Error("Korvane URL must include a host.");
  // The parser reports an empty "?" or "#" as no query or fragment; the serialized form still shows them,
  // and the native side refuses them, so both runtimes agree only if they are refused here too.
  if (url.pathname !== "/" || url.search || url.hash || url.href.includes("?") || url.href.includes("#")) {
    throw new Error("Enter the base URL only, without a path, query, or hash.");
  }
  return `${url.protocol}//${url.host}`;
}

// The API root under an origin.
export function apiRootOf(origin: string): string {
  return `${origin.endsWith("/") ? origin.slice(0, -1) : origin}/v1`;
}

// The WebSocket address of an API path: wss under https, ws under anything else.
export function socketUrlOf(httpUrl: string): string {
  return httpUrl.replace(/^[^:]*:/, (scheme) => (scheme.toLowerCase() === "https:" ? "wss:" : "ws:"));
}
