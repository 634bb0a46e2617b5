// Runs one chat turn over its own socket: sends the turn, feeds every frame through the reducer, carries
// out its actions, reconnects after drops, polls the conversation when the stream goes quiet and asks the
// server to recover a cut-off answer. The socket constructor, the clock and the chat commands are
// injected, so every path runs under fake timers.
import { parseFrame } from "../../client/reconnectingSocket";
import { chatConversationGet, chatPartialRecover, chatPartialRecoveryStatus } from "../../client/wrappers/chat";
import { tryRenewAccessToken } from "../../client/tokenRenewal";
import {
  appendTurnFrame,
  authenticateFrame,
  cancelTurnFrame,
  chatEventMeta,
  chatStreamUrl,
  CLIENT_STOP_CLOSE,
  newRequestId,
  parseChatEventFrame,
  startTurnFrame,
  steerTurnFrame,
  subscribeConversationFrame,
  TURN_DONE_CLOSE,
  type ChatEventMeta,
  type ChatStreamFrame,
} from "./protocol";
import {
  buildPartialRecoveryPayload,
  CLOSED_BEFORE_CONVERSATION,
  createChatStreamState,
  decidePartialRecovery,
  hasAssistantReplyAfter,
  partialRecoveryReason,
  reduceChatStreamEvent,
  type ChatActivityRecord,
  type ChatConversationRecord,
  type ChatPartialRecoveryRequest,
  type ChatStreamAction,
  type ChatWarning,
} from "./reducer";

export type ChatConnectionStatus = { state: "connected" } | { state: "reconnecting"; retryInSeconds: number } | null;

export type ChatTurnControls = {
  steerTurn(message: string, attachments?: unknown[]): Promise<ChatEventMeta>;
  cancelTurn(reason?: string): Promise<ChatEventMeta>;
};

export type ChatTurnHandlers = {
  onAck?: (meta: ChatEventMeta) => void;
  onDelta?: (delta: string, meta: ChatEventMeta) => void;
  onThinkingDelta?: (delta: string, meta: ChatEventMeta) => void;
  onWarning?: (warning: ChatWarning, meta: ChatEventMeta) => void;
  onActivity?: (activity: ChatActivityRecord, meta: ChatEventMeta) => void;
  onAttemptReset?: (message: string, meta: ChatEventMeta) => void;
  onError?: (message: string, meta: ChatEventMeta) => void;
  onTitle?: (conversation: Record<string, unknown>, meta: ChatEventMeta) => void;
  onConnectionStatus?: (status: ChatConnectionStatus) => void;
  onControlReady?: (controls: ChatTurnControls) => void;
};

// The part of a browser WebSocket the driver uses.
export type ChatSocket = {
  readonly readyState: number;
  send(data: string): void;
  close(code?: number, reason?: string): void;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
};
export type ChatSocketConstructor = new (url: string) => ChatSocket;

export type TimerHandle = unknown;
export type ChatClock = {
  setTimeout(callback: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle): void;
  setInterval(callback: () => void, ms: number): TimerHandle;
  clearInterval(handle: TimerHandle): void;
};

export type ChatPartialRecoveryResponse = { status?: unknown; retry_after_seconds?: unknown } & Record<string, unknown>;

export type ChatTurnCommands = {
  conversationGet(accessToken: string, conversationId: string): Promise<ChatConversationRecord>;
  partialRecoveryStatus(
    accessToken: string,
    conversationId: string,
    turnId: string,
  ): Promise<ChatPartialRecoveryResponse>;
  partialRecover(
    accessToken: string,
    conversationId: string,
    turnId: string,
    payload: ChatPartialRecoveryRequest,
  ): Promise<ChatPartialRecoveryResponse>;
};

// When incoming frames are applied: `schedule` runs its callback once, soon (the browser's next animation
// frame); each run applies queued frames until `budgetMs` of `now` is spent. Without it frames apply as they come.
export type ChatFrameBatches = {
  schedule(run: () => void): void;
  now(): number;
  budgetMs: number;
};

export type ChatTurnEnvironment = {
  WebSocket: ChatSocketConstructor;
  clock: ChatClock;
  commands: ChatTurnCommands;
  url: () => string;
  batches?: ChatFrameBatches;
};

// Raised when the user stops the turn; the caller tells it apart by its name and shows nothing.
export class ChatGenerationStopped extends Error {
  constructor() {
    super("Chat generation stopped.");
    this.name = "AbortError";
  }
}

export const CONNECTION_LOST = "Connection lost. Please try again.";
export const MAX_RECONNECTS = 8;
export const IDLE_TIMEOUT_MS = 10_000;
export const POLL_INTERVAL_MS = 5_000;
export const CONTROL_TIMEOUT_MS = 15_000;
export const SOCKET_CLOSE_RECOVERY_DELAY_S = 15;
// The longest a turn whose conversation is known goes on polling and checking recovery without taking in
// a frame of its own; then it fails.
export const QUIET_TURN_LIMIT_MS = 300_000;
// Replays asked for one gap before it counts as one the server cannot fill.
export const MAX_REPLAY_REQUESTS = 4;
// The longest frame a turn takes, in UTF-16 code units, but for the turn's end, which carries the whole
// conversation. Real deltas are a few words; a longer frame is a fault or an attack and ends the turn.
export const MAX_STREAM_FRAME_LENGTH = 256 * 1024;
export const FRAME_TOO_LARGE = "The answer stream sent a frame larger than 256 KB, so the answer was stopped.";
// A page in the background gets no animation frames; its frames still apply this often.
const HIDDEN_PAGE_BATCH_MS = 100;

const OPEN = 1;
const CLOSING = 2;
const CLOSED = 3;
const RECONNECT_DELAYS_S = [5, 10, 20, 30];

export function chatReconnectDelayMs(attempt: number): number {
  return RECONNECT_DELAYS_S[Math.min(Math.max(0, attempt), 3)]! * 1000;
}

// Waits before the next replay of one gap: at once, then 1, 2 and 4 s.
export function replayRequestDelayMs(attempt: number): number {
  return attempt <= 0 ? 0 : 1000 * 2 ** (attempt - 1);
}

// The next animation frame, or a timer when the page gets none (in the background).
function browserFrameBatches(): ChatFrameBatches {
  return {
    schedule: (run) => {
      let ran = false;
      let frame: number | null = null;
      const once = () => {
        if (ran) return;
        ran = true;
        if (frame !== null) cancelAnimationFrame(frame);
        globalThis.clearTimeout(timer);
        run();
      };
      const timer = globalThis.setTimeout(once, HIDDEN_PAGE_BATCH_MS);
      frame = requestAnimationFrame(once);
    },
    now: () => performance.now(),
    budgetMs: 8,
  };
}

export function defaultChatTurnEnvironment(): ChatTurnEnvironment {
  return {
    // Without a window there are no frames to batch by: frames apply as they come.
    batches: typeof requestAnimationFrame === "function" ? browserFrameBatches() : undefined,
    WebSocket: globalThis.WebSocket as unknown as ChatSocketConstructor,
    clock: {
      setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
      clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
      setInterval: (callback, ms) => globalThis.setInterval(callback, ms),
      clearInterval: (handle) => globalThis.clearInterval(handle as ReturnType<typeof setInterval>),
    },
    commands: {
      conversationGet: (token, id) => chatConversationGet(token, id),
      partialRecoveryStatus: (token, id, turnId) => chatPartialRecoveryStatus(token, id, turnId),
      partialRecover: (token, id, turnId, payload) => chatPartialRecover(token, id, turnId, payload),
    },
    url: chatStreamUrl,
  };
}

type ConnectMode = "start" | "subscribe";

type PendingControl = {
  conversationId: string;
  turnId: string;
  timer: TimerHandle;
  resolve: (meta: ChatEventMeta) => void;
  reject: (error: Error) => void;
};

function messageCount(conversation: ChatConversationRecord): number {
  return Array.isArray(conversation.messages) ? conversation.messages.length : 0;
}

// The index of the turn's own user message, found when the count before the turn could not be read.
function userMessageIndex(conversation: ChatConversationRecord, message: string): number | null {
  const messages = Array.isArray(conversation.messages) ? conversation.messages : [];
  for (let index = messages.length - 1; index >= 0; index -= 1) {
    const candidate = messages[index] as { role?: unknown; content?: unknown } | undefined;
    if (candidate?.role === "user" && candidate.content === message) return index;
  }
  return null;
}

export function streamChatTurn(
  accessToken: string,
  message: string,
  handlers: ChatTurnHandlers,
  conversationId: string | null,
  projectId: string | null,
  attachments: unknown[],
  signal?: AbortSignal,
  environment: ChatTurnEnvironment = defaultChatTurnEnvironment(),
): Promise<ChatConversationRecord> {
  const { clock, commands, batches } = environment;
  const appendTo = conversationId;
  const turn = { requestId: newRequestId(), idempotencyKey: newRequestId() };
  let state = createChatStreamState(appendTo);
  let baseline: number | null = null;
  let reconnectCount = 0;
  const pending = new Map<string, PendingControl>();
  const recoveryKeys = new Map<string, string>();
  let settled = false;
  // The user asked the server to stop the turn: however it then ends, its socket closes as a user stop.
  let userStopped = false;
  let resolvedConversation = false;
  let recoveryInFlight = false;
  let authoritativeTaken = false;
  let socket: ChatSocket | null = null;
  // The token each new socket authenticates with; a renewal while the turn runs swaps in the new one.
  let token = accessToken;
  let authenticateRequestId: string | null = null;
  let connectMode: ConnectMode = "start";
  // Set at every (re)connect until the server shows that the new socket carries the turn again.
  let awaitingConnection = false;
  let subscribeRequestId: string | null = null;
  let replayOutstanding = false;
  let replayAttempts = 0;
  let replayFromSeq = -1;
  let reconnectTimer: TimerHandle | null = null;
  let countdownTimer: TimerHandle | null = null;
  let idleTimer: TimerHandle | null = null;
  let pollTimer: TimerHandle | null = null;
  let recoveryTimer: TimerHandle | null = null;
  let quietTimer: TimerHandle | null = null;
  let replayTimer: TimerHandle | null = null;
  // What the sockets delivered and the batches have not applied yet, in order: frames and closes.
  const inbox: { socket: ChatSocket; data?: unknown; closed?: true }[] = [];
  let inboxStart = 0;
  let batchScheduled = false;

  let resolveTurn!: (conversation: ChatConversationRecord) => void;
  let rejectTurn!: (error: Error) => void;
  const promise = new Promise<ChatConversationRecord>((resolve, reject) => {
    resolveTurn = resolve;
    rejectTurn = reject;
  });

  const report = (status: ChatConnectionStatus) => handlers.onConnectionStatus?.(status);
  const conversationKnown = () => state.currentConversationId;
  const onAbort = () => stop();

  function clearTimer(handle: TimerHandle | null): null {
    if (handle !== null) clock.clearTimeout(handle);
    return null;
  }

  function clearTicker(handle: TimerHandle | null): null {
    if (handle !== null) clock.clearInterval(handle);
    return null;
  }

  function sendFrame(frame: unknown): boolean {
    if (!socket || socket.readyState !== OPEN) return false;
    socket.send(JSON.stringify(frame));
    return true;
  }

  function settle(close: { code: number; reason: string }): boolean {
    if (settled) return false;
    settled = true;
    signal?.removeEventListener("abort", onAbort);
    reconnectTimer = clearTimer(reconnectTimer);
    countdownTimer = clearTicker(countdownTimer);
    report(null);
    for (const command of pending.values()) {
      clock.clearTimeout(command.timer);
      command.reject(new Error("Chat stream closed before command acknowledgement."));
    }
    pending.clear();
    idleTimer = clearTimer(idleTimer);
    recoveryTimer = clearTimer(recoveryTimer);
    quietTimer = clearTimer(quietTimer);
    replayTimer = clearTimer(replayTimer);
    pollTimer = clearTicker(pollTimer);
    const current = socket;
    if (current && current.readyState !== CLOSING && current.readyState !== CLOSED)
      current.close(close.code, close.reason);
    return true;
  }

  function endClose(): { code: number; reason: string } {
    return userStopped ? CLIENT_STOP_CLOSE : TURN_DONE_CLOSE;
  }

  function resolve(conversation: ChatConversationRecord): void {
    if (!settle(endClose())) return;
    resolvedConversation = true;
    resolveTurn(conversation);
  }

  function fail(message: string): void {
    if (settle(endClose())) rejectTurn(new Error(message));
  }

  function stop(): void {
    if (settle(CLIENT_STOP_CLOSE)) rejectTurn(new ChatGenerationStopped());
  }

  function markConnected(): void {
    awaitingConnection = false;
    reconnectCount = 0;
    reconnectTimer = clearTimer(reconnectTimer);
    countdownTimer = clearTicker(countdownTimer);
    report({ state: "connected" });
  }

  function connect(mode: ConnectMode): void {
    if (settled) return;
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
      if (opened !== socket || settled) return;
      authenticateRequestId = newRequestId();
      sendFrame(authenticateFrame(authenticateRequestId, token));
      if (mode === "subscribe") {
        const known = conversationKnown();
        if (known !== null) sendSubscribe(known);
        return;
      }
      if (appendTo !== null) sendFrame(appendTurnFrame(turn, { conversationId: appendTo, message, attachments }));
      else sendFrame(startTurnFrame(turn, { attachments, projectId, message }));
    };
    opened.onmessage = (event) => {
      if (opened !== socket || settled) return;
      deliver({ socket: opened, data: event.data });
    };
    opened.onerror = () => {
      if (opened !== socket) return;
      console.warn("[korvane:chat-stream] websocket error");
    };
    opened.onclose = () => {
      if (opened !== socket) return;
      deliver({ socket: opened, closed: true });
    };
  }

  function deliver(item: { socket: ChatSocket; data?: unknown; closed?: true }): void {
    if (!batches) {
      take(item);
      return;
    }
    inbox.push(item);
    if (batchScheduled) return;
    batchScheduled = true;
    batches.schedule(applyBatch);
  }

  function applyBatch(): void {
    batchScheduled = false;
    const started = batches!.now();
    while (inboxStart < inbox.length && !settled) {
      take(inbox[inboxStart]!);
      inboxStart += 1;
      if (batches!.now() - started >= batches!.budgetMs) break;
    }
    if (settled || inboxStart === inbox.length) {
      inbox.length = 0;
      inboxStart = 0;
      return;
    }
    batchScheduled = true;
    batches!.schedule(applyBatch);
  }

  function take(item: { socket: ChatSocket; data?: unknown; closed?: true }): void {
    if (item.socket !== socket || settled) return;
    if (item.closed) {
      socket = null;
      handleClose();
      return;
    }
    const frame = parseChatEventFrame(parseFrame(item.data));
    if (!frame) return;
    if (typeof item.data === "string" && item.data.length > MAX_STREAM_FRAME_LENGTH && !endsTurn(frame)) {
      refuseFrame(frame);
      return;
    }
    handleFrame(frame);
  }

  // Asks the server to stop the turn that sent a frame over the bound, and ends it here.
  function refuseFrame(frame: ChatStreamFrame): void {
    const meta = chatEventMeta(frame);
    const conversationId = state.currentConversationId ?? meta.conversationId;
    const turnId = state.activeTurnId ?? meta.turnId;
    if (conversationId !== null && turnId !== null)
      sendFrame(cancelTurnFrame(newRequestId(), { conversationId, turnId }, "frame_too_large"));
    fail(FRAME_TOO_LARGE);
  }

  function sendSubscribe(known: string): void {
    subscribeRequestId = newRequestId();
    replayOutstanding = true;
    sendFrame(subscribeConversationFrame(subscribeRequestId, known, state.lastConversationSeq));
  }

  // The server refused the socket's token: renew it (once per token) and connect again the same way.
  function renewAndReconnect(refused: ChatSocket, message: string): void {
    socket = null;
    if (refused.readyState !== CLOSING && refused.readyState !== CLOSED) refused.close();
    const expired = token;
    void tryRenewAccessToken(expired).then(
      (renewed) => {
        if (settled) return;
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
  }

  function handleFrame(frame: ChatStreamFrame): void {
    const requestId = typeof frame.request_id === "string" ? frame.request_id : null;
    if (frame.type === "error" && requestId !== null && requestId === authenticateRequestId && socket) {
      renewAndReconnect(socket, typeof frame.message === "string" ? frame.message : "Authentication failed.");
      return;
    }
    if (frame.type === "ack" && requestId !== null) {
      const command = pending.get(requestId);
      if (command) {
        answerControl(requestId, command, frame);
        return;
      }
      if (requestId === subscribeRequestId) {
        // The server took the re-subscription: the replay follows this ack, and the turn is back.
        replayOutstanding = false;
        if (awaitingConnection) markConnected();
        return;
      }
      if (requestId !== turn.requestId) return;
    }
    if (
      frame.type === "error" &&
      requestId !== null &&
      pending.has(requestId) &&
      chatEventMeta(frame).delivery === null
    ) {
      const command = pending.get(requestId)!;
      pending.delete(requestId);
      clock.clearTimeout(command.timer);
      command.reject(new Error(typeof frame.message === "string" ? frame.message : "Chat command failed."));
      return;
    }
    const before = state.lastConversationSeq;
    const result = reduceChatStreamEvent(state, frame, { originalConversationId: appendTo });
    state = result.state;
    if (state.lastConversationSeq > before && state.lastConversationSeq > replayFromSeq) replayAttempts = 0;
    // Frames after a re-subscription whose ack did not come show the socket works again all the same.
    const reportsItself = result.actions.some((action) => action.kind === "connected");
    if (awaitingConnection && !reportsItself && result.actions.some(showsLiveTurn)) markConnected();
    for (const action of result.actions) {
      if (settled) return;
      runAction(action);
    }
  }

  function runAction(action: ChatStreamAction): void {
    switch (action.kind) {
      case "schedule-idle-polling":
        restartIdle(action.reason);
        return;
      case "connected":
        markConnected();
        return;
      case "ack":
        handlers.onAck?.(action.meta);
        if (action.meta.conversationId !== null && action.meta.turnId !== null) {
          handlers.onControlReady?.(controlsFor(action.meta.conversationId, action.meta.turnId));
        }
        return;
      case "emit-delta":
        handlers.onDelta?.(action.delta, action.meta);
        return;
      case "emit-thinking-delta":
        handlers.onThinkingDelta?.(action.delta, action.meta);
        return;
      case "emit-warning":
        handlers.onWarning?.(action.warning, action.meta);
        return;
      case "emit-activity":
        handlers.onActivity?.(action.activity, action.meta);
        return;
      case "emit-title":
        handlers.onTitle?.(action.conversation, action.meta);
        return;
      case "emit-attempt-reset":
        recoveryInFlight = false;
        authoritativeTaken = false;
        handlers.onAttemptReset?.(action.message, action.meta);
        return;
      case "emit-error":
        handlers.onError?.(action.message, action.meta);
        return;
      case "request-replay":
        requestReplay();
        return;
      case "resolve-with":
        resolve(action.conversation);
        return;
      case "resolve-by-fetch":
        void resolveByFetch(action.terminalStatus);
        return;
      case "reject":
      case "stream-error":
        fail(action.message);
        return;
      case "drop":
        return;
    }
  }

  async function resolveByFetch(terminalStatus: string | null): Promise<void> {
    const known = conversationKnown();
    if (known === null) return;
    try {
      const conversation = await commands.conversationGet(token, known);
      resolve(conversation);
    } catch {
      // Other endings are left to the idle polling, which fetches again.
      if (terminalStatus === "cancelled" || terminalStatus === "failed") fail(CLOSED_BEFORE_CONVERSATION);
    }
  }

  // One replay per gap at a time, backing off; a gap that replays cannot fill goes to partial recovery.
  function requestReplay(): void {
    if (settled || replayOutstanding || replayTimer !== null) return;
    if (state.lastConversationSeq > replayFromSeq) replayAttempts = 0;
    if (replayAttempts >= MAX_REPLAY_REQUESTS) {
      scheduleRecoveryCheck("replay_gap", 0);
      return;
    }
    const delay = replayRequestDelayMs(replayAttempts);
    replayAttempts += 1;
    replayFromSeq = state.lastConversationSeq;
    const send = () => {
      replayTimer = null;
      if (settled) return;
      const known = conversationKnown();
      if (known !== null && socket && socket.readyState === OPEN) sendSubscribe(known);
      else if (!socket) scheduleReconnect("subscribe");
    };
    if (delay === 0) send();
    else replayTimer = clock.setTimeout(send, delay);
  }

  function handleClose(): void {
    if (settled || resolvedConversation) return;
    // The turn's end was seen; its conversation is being fetched or left to the idle polling.
    if (state.turnSettled) return;
    if (conversationKnown() === null) {
      scheduleReconnect("start");
      return;
    }
    restartIdle("socket_close");
    scheduleRecoveryCheck("socket_close", SOCKET_CLOSE_RECOVERY_DELAY_S);
    scheduleReconnect(state.activeTurnId !== null ? "subscribe" : "start");
  }

  function scheduleReconnect(mode: ConnectMode): void {
    if (settled || reconnectTimer !== null) return;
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
      countdownTimer = clearTicker(countdownTimer);
      connect(mode);
    }, delayMs);
  }

  function restartIdle(trigger: string): void {
    if (conversationKnown() === null || settled) return;
    // A frame taken in puts the end of the quiet further off; a close only starts it.
    if (trigger !== "socket_close" || quietTimer === null) {
      quietTimer = clearTimer(quietTimer);
      quietTimer = clock.setTimeout(() => {
        quietTimer = null;
        fail(CONNECTION_LOST);
      }, QUIET_TURN_LIMIT_MS);
    }
    idleTimer = clearTimer(idleTimer);
    pollTimer = clearTicker(pollTimer);
    idleTimer = clock.setTimeout(() => {
      idleTimer = null;
      startPolling(trigger);
    }, IDLE_TIMEOUT_MS);
  }

  function startPolling(trigger: string): void {
    if (conversationKnown() === null || pollTimer !== null || settled) return;
    void poll(trigger);
    pollTimer = clock.setInterval(() => void poll(trigger), POLL_INTERVAL_MS);
  }

  async function poll(trigger: string): Promise<void> {
    const known = conversationKnown();
    if (known === null || settled) return;
    let conversation: ChatConversationRecord;
    try {
      conversation = await commands.conversationGet(token, known);
    } catch {
      return;
    }
    if (settled) return;
    if (replyAfterBaseline(conversation)) {
      resolve(conversation);
      return;
    }
    scheduleRecoveryCheck(trigger, 0);
  }

  // Without the count from before the turn, the turn's own message marks where its reply must stand,
  // so an older reply never ends this turn.
  function replyAfterBaseline(conversation: ChatConversationRecord): boolean {
    if (appendTo === null) return hasAssistantReplyAfter(conversation, baseline);
    if (baseline === null) {
      const ownMessage = userMessageIndex(conversation, message);
      if (ownMessage === null) return false;
      baseline = ownMessage;
    }
    return hasAssistantReplyAfter(conversation, baseline);
  }

  function scheduleRecoveryCheck(trigger: string, delaySeconds: number): void {
    if (!recoveryAllowed()) return;
    recoveryTimer = clearTimer(recoveryTimer);
    recoveryTimer = clock.setTimeout(
      () => {
        recoveryTimer = null;
        void runRecoveryCheck(trigger);
      },
      Math.max(0, delaySeconds) * 1000,
    );
  }

  function recoveryAllowed(): boolean {
    return (
      conversationKnown() !== null &&
      state.activeTurnId !== null &&
      !settled &&
      !authoritativeTaken &&
      !recoveryInFlight
    );
  }

  async function runRecoveryCheck(trigger: string): Promise<void> {
    if (!recoveryAllowed()) return;
    const known = conversationKnown() as string;
    const turnId = state.activeTurnId as string;
    try {
      const status = await commands.partialRecoveryStatus(token, known, turnId);
      if (settled) return;
      const decision = decidePartialRecovery(status.status, {
        hasObservedPartialText: state.observedPartialText !== "",
        retryAfterSeconds: status.retry_after_seconds,
      });
      switch (decision.kind) {
        case "noop":
          return;
        case "reschedule":
          scheduleRecoveryCheck(String(status.status), decision.retryAfterSeconds);
          return;
        case "poll-terminal":
          await takeTerminal(known);
          return;
        case "recover":
          await recover(known, turnId, trigger);
          return;
      }
    } catch {
      recoveryInFlight = false;
      scheduleRecoveryCheck(trigger, 1);
    }
  }

  async function takeTerminal(known: string): Promise<void> {
    let conversation: ChatConversationRecord;
    try {
      conversation = await commands.conversationGet(token, known);
    } catch {
      scheduleRecoveryCheck("partial_recovery_terminal", 5);
      return;
    }
    authoritativeTaken = true;
    resolve(conversation);
  }

  async function recover(known: string, turnId: string, trigger: string): Promise<void> {
    recoveryInFlight = true;
    const reason = partialRecoveryReason(trigger);
    const keyName = `${turnId}:${state.observedGeneration}:${reason}`;
    let idempotencyKey = recoveryKeys.get(keyName);
    if (idempotencyKey === undefined) {
      idempotencyKey = newRequestId();
      recoveryKeys.set(keyName, idempotencyKey);
    }
    const payload = buildPartialRecoveryPayload(state, { idempotencyKey, recoveryReason: reason });
    const answer = await commands.partialRecover(token, known, turnId, payload);
    recoveryInFlight = false;
    if (settled) return;
    if (answer.status !== "recovered" && answer.status !== "already_terminal") return;
    const conversation = await commands.conversationGet(token, known);
    authoritativeTaken = true;
    resolve(conversation);
  }

  function answerControl(requestId: string, command: PendingControl, frame: ChatStreamFrame): void {
    pending.delete(requestId);
    clock.clearTimeout(command.timer);
    const meta = chatEventMeta(frame);
    if (meta.conversationId !== command.conversationId || meta.turnId !== command.turnId) {
      command.reject(new Error("Chat command acknowledgement did not match the target turn."));
      return;
    }
    command.resolve(meta);
  }

  function sendControl(
    target: { conversationId: string; turnId: string },
    build: (requestId: string) => unknown,
  ): Promise<ChatEventMeta> {
    if (settled || !socket || socket.readyState !== OPEN)
      return Promise.reject(new Error("Chat stream is not connected."));
    const requestId = newRequestId();
    return new Promise<ChatEventMeta>((resolveCommand, rejectCommand) => {
      const timer = clock.setTimeout(() => {
        if (!pending.delete(requestId)) return;
        rejectCommand(new Error("Chat command timed out."));
      }, CONTROL_TIMEOUT_MS);
      pending.set(requestId, { ...target, timer, resolve: resolveCommand, reject: rejectCommand });
      sendFrame(build(requestId));
    });
  }

  function controlsFor(conversation: string, turnId: string): ChatTurnControls {
    const target = { conversationId: conversation, turnId };
    return {
      steerTurn: (text, steerAttachments = []) =>
        sendControl(target, (requestId) =>
          steerTurnFrame({ idempotencyKey: newRequestId(), requestId }, target, text, steerAttachments),
        ),
      cancelTurn: (reason = "user_requested") => {
        if (reason === "user_requested") userStopped = true;
        return sendControl(target, (requestId) => cancelTurnFrame(requestId, target, reason));
      },
    };
  }

  async function begin(): Promise<void> {
    if (signal?.aborted) {
      stop();
      return;
    }
    signal?.addEventListener("abort", onAbort, { once: true });
    if (appendTo !== null) {
      try {
        baseline = messageCount(await commands.conversationGet(token, appendTo));
      } catch {
        baseline = null;
      }
    }
    if (!settled) connect("start");
  }

  void begin();
  return promise;
}

function endsTurn(frame: ChatStreamFrame): boolean {
  return frame.type === "done" || frame.type === "cancelled";
}

// Frames that show the socket carries the turn again: accepted events and the turn's own ack.
function showsLiveTurn(action: ChatStreamAction): boolean {
  return action.kind !== "drop" && action.kind !== "request-replay" && action.kind !== "stream-error";
}
