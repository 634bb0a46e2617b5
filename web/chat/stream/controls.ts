// The turn's controls: steer and cancel, each sent with its own request id and settled by the server's ack
// or error for that id, or by a timeout; all that still waits fails when the turn ends.
import {
  cancelTurnFrame,
  chatEventMeta,
  newRequestId,
  steerTurnFrame,
  type ChatEventMeta,
  type ChatStreamFrame,
} from "./protocol";
import type { ChatClock, TimerHandle } from "./environment";

export const CONTROL_TIMEOUT_MS = 15_000;

export type ChatTurnControls = {
  steerTurn(message: string, attachments?: unknown[]): Promise<ChatEventMeta>;
  cancelTurn(reason?: string): Promise<ChatEventMeta>;
};

type Target = { conversationId: string; turnId: string };

type PendingControl = Target & {
  timer: TimerHandle;
  resolve: (meta: ChatEventMeta) => void;
  reject: (error: Error) => void;
};

export type TurnControlsOptions = {
  clock: ChatClock;
  // Whether a command can be sent now: the turn runs and its socket is open.
  open: () => boolean;
  send: (frame: unknown) => void;
};

export type TurnControls = {
  controlsFor(conversationId: string, turnId: string): ChatTurnControls;
  // Settles the command a frame answers; false when it answers none.
  takeAck(requestId: string, frame: ChatStreamFrame): boolean;
  takeError(requestId: string | null, frame: ChatStreamFrame): boolean;
  // The user asked the server to stop the turn: however it then ends, its socket closes as a user stop.
  stoppedByUser(): boolean;
  rejectAll(): void;
};

export function createTurnControls(options: TurnControlsOptions): TurnControls {
  const { clock } = options;
  const pending = new Map<string, PendingControl>();
  let userStopped = false;

  function settleWith(requestId: string): PendingControl {
    const command = pending.get(requestId)!;
    pending.delete(requestId);
    clock.clearTimeout(command.timer);
    return command;
  }

  function takeAck(requestId: string, frame: ChatStreamFrame): boolean {
    if (!pending.has(requestId)) return false;
    const command = settleWith(requestId);
    const meta = chatEventMeta(frame);
    if (meta.conversationId !== command.conversationId || meta.turnId !== command.turnId) {
      command.reject(new Error("Chat command acknowledgement did not match the target turn."));
      return true;
    }
    command.resolve(meta);
    return true;
  }

  function takeError(requestId: string | null, frame: ChatStreamFrame): boolean {
    if (frame.type !== "error" || requestId === null || !pending.has(requestId)) return false;
    // A sequenced error is an event of the turn, not the command's answer.
    if (chatEventMeta(frame).delivery !== null) return false;
    settleWith(requestId).reject(new Error(typeof frame.message === "string" ? frame.message : "Chat command failed."));
    return true;
  }

  function rejectAll(): void {
    for (const command of pending.values()) {
      clock.clearTimeout(command.timer);
      command.reject(new Error("Chat stream closed before command acknowledgement."));
    }
    pending.clear();
  }

  function sendControl(target: Target, build: (requestId: string) => unknown): Promise<ChatEventMeta> {
    if (!options.open()) return Promise.reject(new Error("Chat stream is not connected."));
    const requestId = newRequestId();
    return new Promise<ChatEventMeta>((resolveCommand, rejectCommand) => {
      const timer = clock.setTimeout(() => {
        if (!pending.delete(requestId)) return;
        rejectCommand(new Error("Chat command timed out."));
      }, CONTROL_TIMEOUT_MS);
      pending.set(requestId, { ...target, timer, resolve: resolveCommand, reject: rejectCommand });
      options.send(build(requestId));
    });
  }

  function controlsFor(conversationId: string, turnId: string): ChatTurnControls {
    const target = { conversationId, turnId };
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

  return { controlsFor, takeAck, takeError, stoppedByUser: () => userStopped, rejectAll };
}
