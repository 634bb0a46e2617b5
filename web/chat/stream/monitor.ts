// The long-lived chat socket that carries no turns: it authenticates, and its acks and reconnect
// countdown tell the layout whether the chat service is reachable.
import { openReconnectingSocket } from "../../client/reconnectingSocket";
import { renewOnUnauthorizedClose, tokenAccepted } from "../../client/tokenRenewal";
import { chatReconnectDelayMs, type ChatConnectionStatus } from "./connection";
import { authenticateFrame, chatStreamUrl, newRequestId } from "./protocol";

export type ChatConnectionMonitorHandlers = { onConnectionStatus?: (status: ChatConnectionStatus) => void };

export function openChatConnectionMonitor(
  accessToken: string,
  handlers: ChatConnectionMonitorHandlers = {},
): () => void {
  let closed = false;
  const report = (status: ChatConnectionStatus) => {
    if (!closed) handlers.onConnectionStatus?.(status);
  };
  const socket = openReconnectingSocket({
    url: chatStreamUrl,
    authFrame: () => authenticateFrame(newRequestId(), accessToken),
    backoffMs: chatReconnectDelayMs,
    onMessage: (frame, channel) => {
      if (typeof frame !== "object" || frame === null || (frame as { type?: unknown }).type !== "ack") return;
      channel.resetBackoff();
      tokenAccepted(accessToken);
      report({ state: "connected" });
    },
    onReconnectCountdown: (retryInSeconds) => report({ state: "reconnecting", retryInSeconds }),
    onError: () => console.warn("[korvane:chat-session] websocket error"),
    onClose: renewOnUnauthorizedClose(accessToken),
  });
  return () => {
    report(null);
    closed = true;
    socket.close();
  };
}
