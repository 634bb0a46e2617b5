// What a chat turn runs on: the socket constructor, the clock, the chat commands and when frames apply. All
// of it is injected, so every path of a turn runs under fake timers.
import type { ChatConversation } from "../../shared/chatTypes";
import type { ChatPartialRecoveryRequest } from "./reducer";

// The part of a browser WebSocket the turn uses.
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

export const SOCKET_OPEN = 1;
const SOCKET_CLOSING = 2;
const SOCKET_CLOSED = 3;

export function socketEnded(socket: ChatSocket): boolean {
  return socket.readyState === SOCKET_CLOSING || socket.readyState === SOCKET_CLOSED;
}

export type TimerHandle = unknown;
export type ChatClock = {
  setTimeout(callback: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle): void;
  setInterval(callback: () => void, ms: number): TimerHandle;
  clearInterval(handle: TimerHandle): void;
};

// Clear a timer or a ticker that may not be running; each returns null for the handle's variable.
export function clearTimer(clock: ChatClock, handle: TimerHandle | null): null {
  if (handle !== null) clock.clearTimeout(handle);
  return null;
}

export function clearTicker(clock: ChatClock, handle: TimerHandle | null): null {
  if (handle !== null) clock.clearInterval(handle);
  return null;
}

export type ChatPartialRecoveryResponse = { status?: unknown; retry_after_seconds?: unknown } & Record<string, unknown>;

export type ChatTurnCommands = {
  conversationGet(accessToken: string, conversationId: string): Promise<ChatConversation>;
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

// A page in the background gets no animation frames; its frames still apply this often.
const HIDDEN_PAGE_BATCH_MS = 100;

// The next animation frame, or a timer when the page gets none (in the background).
export function browserFrameBatches(): ChatFrameBatches {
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
