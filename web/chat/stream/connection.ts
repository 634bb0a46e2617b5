// The turn's socket: opens it, authenticates, starts the turn or re-subscribes to it, reconnects after a
// drop with a countdown, renews a token the server refuses, and asks for replays of missed events.
import type { RenewAttempt } from "../../client/tokenRenewal";
import { authenticateFrame, newRequestId, subscribeConversationFrame, type ChatStreamFrame } from "./protocol";
import type { ChatStreamAction, ChatStreamState } from "./reducer";
import {
  clearTicker,
  clearTimer,
  SOCKET_OPEN,
  socketEnded,
  type ChatSocket,
  type ChatTurnEnvironment,
  type TimerHandle,
} from "./environment";
import type { InboxItem } from "./inbox";

export type ChatConnectionStatus = { state: "connected" } | { state: "reconnecting"; retryInSeconds: number } | null;

export const CONNECTION_LOST = "Connection lost. Please try again.";
export const MAX_RECONNECTS = 8;
// Replays asked for one gap before it counts as one the server cannot fill.
export const MAX_REPLAY_REQUESTS = 4;

const RECONNECT_DELAYS_S = [5, 10, 20, 30];

export function chatReconnectDelayMs(attempt: number): number {
  return RECONNECT_DELAYS_S[Math.min(Math.max(0, attempt), 3)]! * 1000;
}

// Waits before the next replay of one gap: at once, then 1, 2 and 4 s.
export function replayRequestDelayMs(attempt: number): number {
  return attempt <= 0 ? 0 : 1000 * 2 ** (attempt - 1);
}

// A new socket either starts (or appends) the turn, or subscribes to the conversation the turn runs in.
export type ConnectMode = "start" | "subscribe";

export type TurnConnectionOptions = {
  environment: Pick<ChatTurnEnvironment, "WebSocket" | "clock" | "url">;
  accessToken: string;
  // Renews a token the server refused.
  renew: (expired: string) => Promise<RenewAttempt>;
  state: () => ChatStreamState;
  settled: () => boolean;
  // The frame that starts the turn; the same one (same ids) on every socket.
  startFrame: () => unknown;
  // What must be known before the start frame goes out; false closes the socket unsent, to connect again later.
  beforeStart: () => true | Promise<boolean>;
  deliver: (item: InboxItem) => void;
  report: (status: ChatConnectionStatus) => void;
  fail: (message: string) => void;
  // A gap that replays could not fill.
  onReplayExhausted: () => void;
};

export type TurnConnection = {
  token(): string;
  // Whether the start frame has left on a socket (on any socket of the turn so far).
  startSent(): boolean;
  socket(): ChatSocket | null;
  open(): boolean;
  send(frame: unknown): boolean;
  connect(mode: ConnectMode): void;
  // The socket closed: a new one comes only by `scheduleReconnect`.
  lost(): void;
  scheduleReconnect(mode: ConnectMode): void;
  markConnected(): void;
  requestReplay(): void;
  // The server refused the socket's token; true when the frame was that refusal.
  takeAuthRefusal(requestId: string | null, frame: ChatStreamFrame): boolean;
  // The server took the re-subscription; true when the ack was for it.
  takeSubscribeAck(requestId: string): boolean;
  // What a frame the reducer took tells: new events reset the replay count, live ones show the socket works.
  afterFrame(seqBefore: number, actions: readonly ChatStreamAction[]): void;
  shutdown(close: { code: number; reason: string }): void;
};

export function createTurnConnection(options: TurnConnectionOptions): TurnConnection {
  const { environment, report, fail } = options;
  const { clock } = environment;
  let socket: ChatSocket | null = null;
  // The token each new socket authenticates with; a renewal while the turn runs swaps in the new one.
  let token = options.accessToken;
  let authenticateRequestId: string | null = null;
  let connectMode: ConnectMode = "start";
  // Set at every (re)connect until the server shows that the new socket carries the turn again.
  let awaitingConnection = false;
  let subscribeRequestId: string | null = null;
  let replayOutstanding = false;
  let replayAttempts = 0;
  let replayFromSeq = -1;
  let reconnectCount = 0;
  let startSent = false;
  let reconnectTimer: TimerHandle | null = null;
  let countdownTimer: TimerHandle | null = null;
  let replayTimer: TimerHandle | null = null;
  const conversationKnown = () => options.state().currentConversationId;

  function open(): boolean {
    return socket !== null && socket.readyState === SOCKET_OPEN;
  }

  function send(frame: unknown): boolean {
    if (!socket || socket.readyState !== SOCKET_OPEN) return false;
    socket.send(JSON.stringify(frame));
    return true;
  }

  function markConnected(): void {
    awaitingConnection = false;
    reconnectCount = 0;
    reconnectTimer = clearTimer(clock, reconnectTimer);
    countdownTimer = clearTicker(clock, countdownTimer);
    report({ state: "connected" });
  }

  function connect(mode: ConnectMode): void {
    if (options.settled()) return;
    let opened: ChatSocket;
    try {
      opened = new environment.WebSocket(environment.url());
    } catch {
      scheduleReconnect(mode);
      return;
    }
    socket = opened;
    connectMode = mode;
    awaitingConnection = true;
    subscribeRequestId = null;
    replayOutstanding = false;
    opened.onopen = () => {
      if (opened !== socket || options.settled()) return;
      authenticateRequestId = newRequestId();
      send(authenticateFrame(authenticateRequestId, token));
      if (mode === "subscribe") {
        const known = conversationKnown();
        if (known !== null) sendSubscribe(known);
        return;
      }
      void sendStart(opened);
    };
    opened.onmessage = (event) => {
      if (opened !== socket || options.settled()) return;
      options.deliver({ socket: opened, data: event.data });
    };
    opened.onerror = () => {
      if (opened !== socket) return;
      console.warn("[korvane:chat-stream] websocket error");
    };
    opened.onclose = () => {
      if (opened !== socket) return;
      options.deliver({ socket: opened, closed: true });
    };
  }

  async function sendStart(opened: ChatSocket): Promise<void> {
    const known = options.beforeStart();
    const ready = known === true || (await known);
    if (opened !== socket || options.settled()) return;
    if (!ready) {
      opened.close();
      return;
    }
    if (send(options.startFrame())) startSent = true;
  }

  function sendSubscribe(known: string): void {
    subscribeRequestId = newRequestId();
    replayOutstanding = true;
    send(subscribeConversationFrame(subscribeRequestId, known, options.state().lastConversationSeq));
  }

  function scheduleReconnect(mode: ConnectMode): void {
    if (options.settled() || reconnectTimer !== null) return;
    if (reconnectCount >= MAX_RECONNECTS) {
      fail(CONNECTION_LOST);
      return;
    }
    const delayMs = chatReconnectDelayMs(reconnectCount);
    reconnectCount += 1;
    let secondsLeft = delayMs / 1000;
    report({ state: "reconnecting", retryInSeconds: secondsLeft });
    countdownTimer = clock.setInterval(() => {
      secondsLeft = Math.max(0, secondsLeft - 1);
      report({ state: "reconnecting", retryInSeconds: secondsLeft });
    }, 1000);
    reconnectTimer = clock.setTimeout(() => {
      reconnectTimer = null;
      countdownTimer = clearTicker(clock, countdownTimer);
      connect(mode);
    }, delayMs);
  }

  // One replay per gap at a time, backing off; a gap that replays cannot fill goes to partial recovery.
  function requestReplay(): void {
    if (options.settled() || replayOutstanding || replayTimer !== null) return;
    const seq = options.state().lastConversationSeq;
    if (seq > replayFromSeq) replayAttempts = 0;
    if (replayAttempts >= MAX_REPLAY_REQUESTS) {
      options.onReplayExhausted();
      return;
    }
    const delay = replayRequestDelayMs(replayAttempts);
    replayAttempts += 1;
    replayFromSeq = seq;
    const sendReplay = () => {
      replayTimer = null;
      if (options.settled()) return;
      const known = conversationKnown();
      if (known !== null && socket && socket.readyState === SOCKET_OPEN) sendSubscribe(known);
      else if (!socket) scheduleReconnect("subscribe");
    };
    if (delay === 0) sendReplay();
    else replayTimer = clock.setTimeout(sendReplay, delay);
  }

  // Renews the refused token (once per token) and connects again the same way.
  function takeAuthRefusal(requestId: string | null, frame: ChatStreamFrame): boolean {
    if (frame.type !== "error" || requestId === null || requestId !== authenticateRequestId || !socket) return false;
    const refused = socket;
    const message = typeof frame.message === "string" ? frame.message : "Authentication failed.";
    socket = null;
    if (!socketEnded(refused)) refused.close();
    const expired = token;
    void options.renew(expired).then(
      (renewed) => {
        if (options.settled()) return;
        // A renewal that failed while the session goes on says why; otherwise the server's refusal does.
        if (renewed.token === null) {
          fail(renewed.notice ?? message);
          return;
        }
        if (renewed.token === expired) {
          fail(message);
          return;
        }
        token = renewed.token;
        connect(connectMode);
      },
      () => fail(message),
    );
    return true;
  }

  function takeSubscribeAck(requestId: string): boolean {
    if (requestId !== subscribeRequestId) return false;
    // The replay follows this ack, and the turn is back.
    replayOutstanding = false;
    if (awaitingConnection) markConnected();
    return true;
  }

  function afterFrame(seqBefore: number, actions: readonly ChatStreamAction[]): void {
    const seq = options.state().lastConversationSeq;
    if (seq > seqBefore && seq > replayFromSeq) replayAttempts = 0;
    // Frames after a re-subscription whose ack did not come show the socket works again all the same.
    const reportsItself = actions.some((action) => action.kind === "connected");
    if (awaitingConnection && !reportsItself && actions.some(showsLiveTurn)) markConnected();
  }

  function shutdown(close: { code: number; reason: string }): void {
    reconnectTimer = clearTimer(clock, reconnectTimer);
    countdownTimer = clearTicker(clock, countdownTimer);
    replayTimer = clearTimer(clock, replayTimer);
    const current = socket;
    if (current && !socketEnded(current)) current.close(close.code, close.reason);
  }

  return {
    token: () => token,
    startSent: () => startSent,
    socket: () => socket,
    open,
    send,
    connect,
    lost: () => {
      socket = null;
    },
    scheduleReconnect,
    markConnected,
    requestReplay,
    takeAuthRefusal,
    takeSubscribeAck,
    afterFrame,
    shutdown,
  };
}

// Frames that show the socket carries the turn again: accepted events and the turn's own ack.
function showsLiveTurn(action: ChatStreamAction): boolean {
  return action.kind !== "drop" && action.kind !== "request-replay" && action.kind !== "stream-error";
}
