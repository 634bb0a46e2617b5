// The page's one way to call a native command, in either runtime.
import { invokeDesktop, isDesktopRuntime } from "./runtime";
import { invokeWebFallback, type CommandArgs } from "./webFallback";

// Passes results and failures through unchanged. Not async: in the browser a command may throw at the call.
export function invokeCommand<T = unknown>(name: string, args: CommandArgs = {}): Promise<T> {
  if (isDesktopRuntime()) return invokeDesktop(name, args) as Promise<T>;
  return invokeWebFallback<T>(name, args);
}
