// Native commands performed as direct HTTP calls when the page runs without the desktop shell.
import { commandTable, isCommandName, mcpDesktopOnlyMessage } from "./commands";
import type { CommandArgs } from "./fallbackRequests";

export type { CommandArgs } from "./fallbackRequests";
export { normalizeAuthConfig, webAuthConfig, webHealth } from "./fallbackRequests";
export type { AuthConfigResponse as AuthConfig, HealthStatus } from "./records";

type AnyFallback = ((args: CommandArgs) => Promise<unknown>) | "throw" | null;

// Not an async function: a desktop-only sign-in must throw at the call, before any promise exists.
export function invokeWebFallback<T = unknown>(name: string, args: CommandArgs = {}): Promise<T> {
  const fallback: AnyFallback = isCommandName(name) ? (commandTable[name].fallback as AnyFallback) : null;
  if (fallback === "throw") throw new Error(mcpDesktopOnlyMessage);
  if (!fallback) return Promise.reject(new Error(`Unsupported command for web runtime: ${name}`));
  try {
    return fallback(args) as Promise<T>;
  } catch (error) {
    // A refused path parameter fails the call like any other failure.
    return Promise.reject(error);
  }
}
