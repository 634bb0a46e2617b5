// The long-lived chat socket that carries no turns: it authenticates, and its acks and reconnect
// countdown tell the layout whether the chat service is reachable.
import { openReconnectingSocket } from "../../client/reconnectingSocket";
import { createStore } from "../../shared/store";
import { renewOnUnauthorizedClose, tokenAccepted } from "../../client/tokenRenewal";
import { chatReconnectDelayMs, type ChatConnectionStatus } from "./connection";
import { authenticateFrame, chatStreamUrl, newRequestId } from "./protocol";

export type ChatConnectionMonitorHandlers = { onConnectionStatus?: (status: ChatConnectionStatus) => void };

// Chat sockets the server took (a turn's), counted for the open monitors: a monitor waiting to reconnect tries
// at once, so that its countdown does not say the connection is lost while the server answers.
const serverReached = createStore({ sockets: 0 });

export function noteChatServerReached(): void {
  serverReached.setState((state) => ({ sockets: state.sockets + 1 }));
}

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
  const stopFollowing = serverReached.subscribe(() => socket.reconnectNow());
  return () => {
    report(null);
    closed = true;
    stopFollowing();
    socket.close();
  };
}
