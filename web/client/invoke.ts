// The page's one way to call a native command, in either runtime.
import type { CommandCallArgs, CommandName, CommandResultOf } from "./commands";
import type { CommandArgs } from "./fallbackRequests";
import { invokeDesktop, isDesktopRuntime } from "./runtime";
import { withTokenRenewal } from "./tokenRenewal";
import { invokeWebFallback } from "./webFallback";

// Passes results and failures through unchanged. Not async: in the browser a command may throw at the call.
// A desktop command whose access token has expired runs once more with the renewed token; in the browser
// the direct HTTP call underneath does the same.
export function invokeCommand<N extends CommandName>(
  name: N,
  ...rest: CommandCallArgs<N>
): Promise<CommandResultOf<N>> {
  const args = (rest[0] ?? {}) as CommandArgs;
  if (!isDesktopRuntime()) return invokeWebFallback<CommandResultOf<N>>(name, args);
  const call = (callArgs: CommandArgs) => invokeDesktop(name, callArgs) as Promise<CommandResultOf<N>>;
  const token = typeof args.accessToken === "string" ? args.accessToken : undefined;
  return withTokenRenewal(token, call(args), (renewed) => call({ ...args, accessToken: renewed }));
}
