// Runs one chat turn over its own socket: sends the turn, feeds every frame through the reducer and carries
// out its actions. The jobs around it are modules of their own: the inbox (when frames apply), the
// connection (reconnects and replays), the recovery of a quiet stream, and the turn's controls.
import { parseFrame } from "../../client/reconnectingSocket";
import type { ChatConversation, ChatConversationSummary } from "../../shared/chatTypes";
import { chatConversationGet, chatPartialRecover, chatPartialRecoveryStatus } from "../../client/wrappers/chat";
import { tryRenewAccessToken } from "../../client/tokenRenewal";
import {
  appendTurnFrame,
  cancelTurnFrame,
  chatEventMeta,
  chatStreamUrl,
  CLIENT_STOP_CLOSE,
  newRequestId,
  parseChatEventFrame,
  startTurnFrame,
  TURN_DONE_CLOSE,
  type ChatEventMeta,
  type ChatStreamFrame,
} from "./protocol";
import {
  createChatStreamState,
  reduceChatStreamEvent,
  type ChatActivityRecord,
  type ChatStreamAction,
  type ChatWarning,
} from "./reducer";
import { browserFrameBatches, type ChatSocketConstructor, type ChatTurnEnvironment } from "./environment";
import { createInbox, FRAME_TOO_LARGE } from "./inbox";
import { CONNECTION_LOST, createTurnConnection, type ChatConnectionStatus } from "./connection";
import { createQuietRecovery, SOCKET_CLOSE_RECOVERY_DELAY_S } from "./quiet";
import { createTurnControls, type ChatTurnControls } from "./controls";
import { noteChatServerReached } from "./monitor";

export type ChatTurnHandlers = {
  onAck?: (meta: ChatEventMeta) => void;
  onDelta?: (delta: string, meta: ChatEventMeta) => void;
  onThinkingDelta?: (delta: string, meta: ChatEventMeta) => void;
  onWarning?: (warning: ChatWarning, meta: ChatEventMeta) => void;
  onActivity?: (activity: ChatActivityRecord, meta: ChatEventMeta) => void;
  onAttemptReset?: (message: string, meta: ChatEventMeta) => void;
  onError?: (message: string, meta: ChatEventMeta) => void;
  onTitle?: (conversation: ChatConversationSummary, meta: ChatEventMeta) => void;
  onConnectionStatus?: (status: ChatConnectionStatus) => void;
  onControlReady?: (controls: ChatTurnControls) => void;
};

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

// Raised when the user stops the turn; the caller tells it apart by its name and shows nothing.
export class ChatGenerationStopped extends Error {
  constructor() {
    super("Chat generation stopped.");
    this.name = "AbortError";
  }
}

// One turn: its text and attachments, where it goes (an existing conversation to append to, or a new one in a
// project), the handlers that show it, and what stops it.
export type ChatTurnOptions = {
  accessToken: string;
  message: string;
  handlers: ChatTurnHandlers;
  conversationId: string | null;
  projectId: string | null;
  attachments: unknown[];
  signal?: AbortSignal;
  environment?: ChatTurnEnvironment;
};

export function streamChatTurn(options: ChatTurnOptions): Promise<ChatConversation> {
  const { message, handlers, projectId, attachments, signal } = options;
  const environment = options.environment ?? defaultChatTurnEnvironment();
  const appendTo = options.conversationId;
  const turn = { requestId: newRequestId(), idempotencyKey: newRequestId() };
  let state = createChatStreamState(appendTo);
  let settled = false;

  let resolveTurn!: (conversation: ChatConversation) => void;
  let rejectTurn!: (error: Error) => void;
  const promise = new Promise<ChatConversation>((resolvePromise, rejectPromise) => {
    resolveTurn = resolvePromise;
    rejectTurn = rejectPromise;
  });

  const isSettled = () => settled;
  const readState = () => state;
  const onAbort = () => stop();

  const connection = createTurnConnection({
    environment,
    accessToken: options.accessToken,
    renew: tryRenewAccessToken,
    state: readState,
    settled: isSettled,
    startFrame: () =>
      appendTo !== null
        ? appendTurnFrame(turn, { conversationId: appendTo, message, attachments })
        : startTurnFrame(turn, { attachments, projectId, message }),
    beforeStart: () => quiet.measureBaseline(),
    deliver: (item) => inbox.deliver(item),
    report: (status) => {
      if (status?.state === "connected") noteChatServerReached();
      handlers.onConnectionStatus?.(status);
    },
    fail: (reason) => fail(reason),
    onReplayExhausted: () => quiet.scheduleRecoveryCheck("replay_gap", 0),
  });
  const inbox = createInbox({
    batches: environment.batches,
    settled: isSettled,
    current: connection.socket,
    decode: (data) => parseChatEventFrame(parseFrame(data)),
    onClose: () => {
      connection.lost();
      handleClose();
    },
    onFrame: (frame) => handleFrame(frame),
    onOversize: (frame) => refuseFrame(frame),
  });
  const quiet = createQuietRecovery({
    clock: environment.clock,
    commands: environment.commands,
    token: connection.token,
    state: readState,
    settled: isSettled,
    appendTo,
    turnSent: () => connection.startSent(),
    resolve: (conversation) => resolve(conversation),
    fail: (reason) => fail(reason),
    quietFailure: CONNECTION_LOST,
  });
  const controls = createTurnControls({
    clock: environment.clock,
    open: () => !settled && connection.open(),
    send: (frame) => connection.send(frame),
  });

  function settle(close: { code: number; reason: string }): boolean {
    if (settled) return false;
    settled = true;
    signal?.removeEventListener("abort", onAbort);
    handlers.onConnectionStatus?.(null);
    controls.rejectAll();
    quiet.clear();
    connection.shutdown(close);
    return true;
  }

  function endClose(): { code: number; reason: string } {
    return controls.stoppedByUser() ? CLIENT_STOP_CLOSE : TURN_DONE_CLOSE;
  }

  function resolve(conversation: ChatConversation): void {
    if (settle(endClose())) resolveTurn(conversation);
  }

  function fail(reason: string): void {
    if (settle(endClose())) rejectTurn(new Error(reason));
  }

  function stop(): void {
    if (settle(CLIENT_STOP_CLOSE)) rejectTurn(new ChatGenerationStopped());
  }

  // Asks the server to stop the turn that sent a frame over the bound, and ends it here.
  function refuseFrame(frame: ChatStreamFrame): void {
    const meta = chatEventMeta(frame);
    const conversationId = state.currentConversationId ?? meta.conversationId;
    const turnId = state.activeTurnId ?? meta.turnId;
    if (conversationId !== null && turnId !== null)
      connection.send(cancelTurnFrame(newRequestId(), { conversationId, turnId }, "frame_too_large"));
    fail(FRAME_TOO_LARGE);
  }

  function handleFrame(frame: ChatStreamFrame): void {
    const requestId = typeof frame.request_id === "string" ? frame.request_id : null;
    if (connection.takeAuthRefusal(requestId, frame)) return;
    if (frame.type === "ack" && requestId !== null) {
      if (controls.takeAck(requestId, frame)) return;
      if (connection.takeSubscribeAck(requestId)) return;
      if (requestId !== turn.requestId) return;
    }
    if (controls.takeError(requestId, frame)) return;
    const before = state.lastConversationSeq;
    const result = reduceChatStreamEvent(state, frame, { originalConversationId: appendTo });
    state = result.state;
    connection.afterFrame(before, result.actions);
    for (const action of result.actions) {
      if (settled) return;
      runAction(action);
    }
  }

  function runAction(action: ChatStreamAction): void {
    switch (action.kind) {
      case "schedule-idle-polling":
        quiet.restartIdle(action.reason);
        return;
      case "connected":
        connection.markConnected();
        return;
      case "ack":
        handlers.onAck?.(action.meta);
        if (action.meta.conversationId !== null && action.meta.turnId !== null) {
          handlers.onControlReady?.(controls.controlsFor(action.meta.conversationId, action.meta.turnId));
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
        quiet.attemptReset();
        handlers.onAttemptReset?.(action.message, action.meta);
        return;
      case "emit-error":
        handlers.onError?.(action.message, action.meta);
        return;
      case "request-replay":
        connection.requestReplay();
        return;
      case "resolve-with":
        resolve(action.conversation);
        return;
      case "resolve-by-fetch":
        void quiet.resolveByFetch(action.terminalStatus);
        return;
      case "reject":
      case "stream-error":
        fail(action.message);
        return;
      case "drop":
        return;
    }
  }

  function handleClose(): void {
    if (settled) return;
    // The turn's end was seen; its conversation is being fetched or left to the idle polling.
    if (state.turnSettled) return;
    if (state.currentConversationId === null) {
      connection.scheduleReconnect("start");
      return;
    }
    quiet.restartIdle("socket_close");
    quiet.scheduleRecoveryCheck("socket_close", SOCKET_CLOSE_RECOVERY_DELAY_S);
    connection.scheduleReconnect(state.activeTurnId !== null ? "subscribe" : "start");
  }

  async function begin(): Promise<void> {
    if (signal?.aborted) {
      stop();
      return;
    }
    signal?.addEventListener("abort", onAbort, { once: true });
    if (appendTo !== null) await quiet.measureBaseline();
    if (!settled) connection.connect("start");
  }

  void begin();
  return promise;
}
