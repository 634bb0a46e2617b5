// The end of a desktop MCP sign-in that its call could not bring: without a browser the call fails at once with
// the address to open by hand while the desktop waits on for it, and how the sign-in ends comes as an event.
import { listenPageEvent, pageEvents, type McpConnectEnded } from "../client/events";
import { formatErrorMessage, manualSignInAddress } from "../shared/errorMessage";

export type McpConnectEnd = { ended: Promise<McpConnectEnded>; stop: () => void };

// Listens from before the call, so that an end coming right after its failure is not missed.
export function listenMcpConnectEnd(connectionId: string): McpConnectEnd {
  let stop = () => {};
  const ended = new Promise<McpConnectEnded>((resolve) => {
    const unlisten = listenPageEvent(pageEvents.mcpConnectEnded, (payload) => {
      if (payload?.connectionId !== connectionId) return;
      unlisten?.();
      resolve(payload);
    });
    stop = () => unlisten?.();
  });
  return { ended, stop };
}

// The call's failure leaves the sign-in waiting for the address opened by hand.
export const leftToFinishByHand = (error: unknown): boolean => manualSignInAddress(formatErrorMessage(error)) !== null;
