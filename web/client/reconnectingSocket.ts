// A WebSocket channel that authenticates on every open and reconnects after every close it did not ask for.

export type ReconnectingSocket = {
  // Sends while the socket is open; otherwise the object is dropped (nothing is queued).
  send(frame: unknown): void;
  // Restarts the back-off sequence. Call it when the server acknowledges the authentication.
  resetBackoff(): void;
  // Cuts a pending reconnect's wait short, for when the server has been reached by another socket.
  reconnectNow(): void;
  close(): void;
  isOpen(): boolean;
};

export type ReconnectingSocketOptions = {
  // Asked at every attempt, so a changed server applies at the next reconnect.
  url: () => string;
  // Asked at every open, so it can carry values that changed since the last one.
  authFrame: () => unknown;
  // Attempt 0 is the first reconnect since the start or the last reset.
  backoffMs: (attempt: number) => number;
  onMessage: (frame: unknown, socket: ReconnectingSocket) => void;
  onReconnectCountdown?: (secondsLeft: number) => void;
  onError?: () => void;
  onOpen?: (socket: ReconnectingSocket) => void;
  // Every close the channel did not ask for, with the server's close code, before the reconnect is set.
  onClose?: (code: number) => void;
};

const OPEN = 1;
const CLOSING = 2;
const CLOSED = 3;

export function openReconnectingSocket(options: ReconnectingSocketOptions): ReconnectingSocket {
  let current: WebSocket | null = null;
  let reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  let countdownTicker: ReturnType<typeof setInterval> | null = null;
  let attempt = 0;
  let closed = false;

  const handle: ReconnectingSocket = {
    send(frame) {
      if (current && current.readyState === OPEN) current.send(JSON.stringify(frame));
    },
    // Only the counter: cancelling a pending reconnect here could leave the channel dead for good.
    resetBackoff() {
      attempt = 0;
    },
    reconnectNow() {
      if (closed || reconnectTimer === null) return;
      stopTimers();
      connect();
    },
    close() {
      if (closed) return;
      closed = true;
      stopTimers();
      const socket = current;
      current = null;
      if (socket && socket.readyState !== CLOSING && socket.readyState !== CLOSED) {
        socket.close(1000, "app-socket-closed");
      }
    },
    isOpen() {
      return current !== null && current.readyState === OPEN;
    },
  };

  function connect(): void {
    if (closed) return;
    let socket: WebSocket;
    try {
      socket = new WebSocket(options.url());
    } catch {
      // An address the platform refuses: report it and retry like a failed connection.
      options.onError?.();
      scheduleReconnect();
      return;
    }
    current = socket;
    // Events of a socket that is no longer the current one (closed by close()) change nothing.
    socket.onopen = () => {
      if (socket !== current) return;
      socket.send(JSON.stringify(options.authFrame()));
      options.onOpen?.(handle);
    };
    socket.onmessage = (event: MessageEvent) => {
      if (socket !== current) return;
      const frame = parseFrame(event.data);
      if (frame !== undefined) options.onMessage(frame, handle);
    };
    socket.onerror = () => {
      if (socket !== current) return;
      options.onError?.();
    };
    socket.onclose = (event: CloseEvent) => {
      if (socket !== current) return;
      current = null;
      options.onClose?.(event.code);
      scheduleReconnect();
    };
  }

  function scheduleReconnect(): void {
    if (closed || reconnectTimer !== null) return;
    const delay = options.backoffMs(attempt);
    attempt += 1;
    const countdown = options.onReconnectCountdown;
    if (countdown) {
      let secondsLeft = Math.round(delay / 1000);
      countdown(secondsLeft);
      countdownTicker = setInterval(() => {
        secondsLeft = Math.max(0, secondsLeft - 1);
        countdown(secondsLeft);
      }, 1000);
    }
    reconnectTimer = setTimeout(() => {
      stopTimers();
      connect();
    }, delay);
  }

  function stopTimers(): void {
    if (reconnectTimer !== null) clearTimeout(reconnectTimer);
    if (countdownTicker !== null) clearInterval(countdownTicker);
    reconnectTimer = null;
    countdownTicker = null;
  }

  connect();
  return handle;
}

// A text frame's JSON value, or undefined for what the users must not see: binary data, text that is
// not JSON, and values that are falsy (null, false, 0, ""), which no frame handler could read a type from.
export function parseFrame(data: unknown): unknown {
  if (typeof data !== "string") return undefined;
  let value: unknown;
  try {
    value = JSON.parse(data);
  } catch {
    return undefined;
  }
  return value ? value : undefined;
}
