// A random id for socket requests and idempotency keys; the time and a random base-36 text where
// the platform has no UUID source.
export function newRequestId(): string {
  const source = typeof globalThis.crypto === "object" ? globalThis.crypto : undefined;
  if (source && typeof source.randomUUID === "function") return source.randomUUID();
  return `${Date.now()}-${Math.random().toString(36).slice(2)}`;
}
