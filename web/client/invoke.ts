// The page's one way to call a native command, in either runtime.
import type { CommandCallArgs, CommandName, CommandResultOf } from "./commands";
import type { CommandArgs } from "./fallbackRequests";
import { invokeDesktop, isDesktopRuntime } from "./runtime";
import { invokeWebFallback } from "./webFallback";

// Passes results and failures through unchanged. Not async: in the browser a command may throw at the call.
export function invokeCommand<N extends CommandName>(
  name: N,
  ...rest: CommandCallArgs<N>
): Promise<CommandResultOf<N>> {
  const args = (rest[0] ?? {}) as CommandArgs;
  if (isDesktopRuntime()) return invokeDesktop(name, args) as Promise<CommandResultOf<N>>;
  return invokeWebFallback<CommandResultOf<N>>(name, args);
}
