// The chat stream socket: authenticate, then start, append, subscribe to,
// steer and cancel turns. Acks name the conversation and turn; events are the
// durable `chat.event` frames of chatTurns, live or replayed.

import type { WebSocket } from "ws";
import type { App } from "../app.js";
import {
  cancelTurn,
  createConversation,
  runningTurnOf,
  startTurn,
  steerTurn,
  subscribe,
  turnKey,
  replayFrames,
  unsubscribeEverywhere,
} from "../chatTurns.js";
import type { AttachmentRef, Conversation, ChatSubscriber, DevState, Turn, User } from "../state.js";
import { readAttachmentList } from "../attachments.js";
import { acceptStream, type Frame } from "./accept.js";
import type { StreamSession } from "../sockets/session.js";

class FrameError extends Error {}

function text(frame: Frame, key: string, required = true): string | null {
  const value = frame[key];
  if (typeof value === "string" && value.trim() !== "") return value;
  if (!required && (value === undefined || value === null)) return null;
  throw new FrameError(`${key} is required.`);
}

function parseAttachments(value: unknown): AttachmentRef[] {
  const refs = readAttachmentList(value);
  if (typeof refs === "string") throw new FrameError(refs);
  return refs;
}

function ownConversation(state: DevState, user: User, id: string): Conversation {
  const conversation = state.conversations.get(id);
  if (!conversation || conversation.userId !== user.id) throw new FrameError("Conversation not found.");
  return conversation;
}

function ownRunningTurn(state: DevState, user: User, frame: Frame): Turn {
  const conversationId = text(frame, "conversation_id")!;
  const turnId = text(frame, "turn_id")!;
  const turn = state.turns.get(turnId);
  if (!turn || turn.userId !== user.id || turn.conversationId !== conversationId)
    throw new FrameError("Turn not found.");
  if (turn.status !== "running") throw new FrameError("Turn is not running.");
  return turn;
}

function messageOf(frame: Frame, attachments: AttachmentRef[]): string {
  const message = frame.message;
  if (typeof message !== "string") throw new FrameError("message is required.");
  if (message.trim() === "" && attachments.length === 0) throw new FrameError("message is required.");
  return message;
}

export function acceptChatSocket(app: App, ws: WebSocket): void {
  const state = app.state;
  let subscriber: ChatSubscriber | null = null;

  const follow = (session: StreamSession, conversation: Conversation, replay: (conversation: Conversation) => void) => {
    subscriber ??= { send: (frame) => session.send(frame) };
    // Replay before subscribing: both run synchronously, so no live event falls between.
    replay(conversation);
    subscribe(state, conversation.id, subscriber);
  };

  const ackTurn = (session: StreamSession, frame: Frame, turn: Turn) =>
    session.send(
      { type: "ack", request_id: frame.request_id ?? null, conversation_id: turn.conversationId, turn_id: turn.id },
      frame.type,
    );

  const replayTurn = (session: StreamSession, turn: Turn) => (conversation: Conversation) => {
    for (const frame of replayFrames(conversation, (event) => event.turn_id === turn.id)) session.send(frame);
  };

  const handlers: Record<string, (session: StreamSession, user: User, frame: Frame) => void> = {
    authenticate: (session, _user, frame) =>
      session.send({ type: "ack", request_id: frame.request_id ?? null }, "authenticate"),

    start_turn: (session, user, frame) => {
      const key = text(frame, "idempotency_key")!;
      const repeated = state.turns.get(state.turnKeys.get(turnKey(user.id, key)) ?? "");
      if (repeated) {
        ackTurn(session, frame, repeated);
        follow(session, state.conversations.get(repeated.conversationId)!, replayTurn(session, repeated));
        return;
      }
      const options = (frame.conversation ?? {}) as Record<string, unknown>;
      if (typeof options !== "object" || options === null) throw new FrameError("conversation must be an object.");
      const attachments = parseAttachments(options.attachments ?? frame.attachments);
      const message = messageOf(frame, attachments);
      const projectId = typeof options.project_id === "string" ? options.project_id : null;
      if (projectId !== null && state.projects.get(projectId)?.userId !== user.id)
        throw new FrameError("Project not found.");
      const conversation = createConversation(state, user, {
        projectId,
        title: null,
        scopedKorvanePath: typeof options.scoped_korvane_path === "string" ? options.scoped_korvane_path : null,
      });
      const turn = startTurn(state, user, conversation, {
        message,
        attachments,
        idempotencyKey: key,
        script: app.control?.chatScripts.take() ?? null,
      });
      ackTurn(session, frame, turn);
      follow(session, conversation, () => {});
    },

    append_turn: (session, user, frame) => {
      const key = text(frame, "idempotency_key")!;
      const repeated = state.turns.get(state.turnKeys.get(turnKey(user.id, key)) ?? "");
      if (repeated) {
        ackTurn(session, frame, repeated);
        follow(session, state.conversations.get(repeated.conversationId)!, replayTurn(session, repeated));
        return;
      }
      const conversation = ownConversation(state, user, text(frame, "conversation_id")!);
      const attachments = parseAttachments(frame.attachments);
      const message = messageOf(frame, attachments);
      if (runningTurnOf(state, conversation.id))
        throw new FrameError("A turn is already running in this conversation.");
      const turn = startTurn(state, user, conversation, {
        message,
        attachments,
        idempotencyKey: key,
        script: app.control?.chatScripts.take() ?? null,
      });
      ackTurn(session, frame, turn);
      follow(session, conversation, () => {});
    },

    subscribe_conversation: (session, user, frame) => {
      const conversation = ownConversation(state, user, text(frame, "conversation_id")!);
      const after = typeof frame.after_conversation_seq === "number" ? frame.after_conversation_seq : 0;
      session.send({ type: "ack", request_id: frame.request_id ?? null, conversation_id: conversation.id }, frame.type);
      follow(session, conversation, (followed) => {
        for (const replayed of replayFrames(followed, (event) => event.conversation_seq > after))
          session.send(replayed);
      });
    },

    steer_turn: (session, user, frame) => {
      const turn = ownRunningTurn(state, user, frame);
      const attachments = parseAttachments(frame.attachments);
      const message = messageOf(frame, attachments);
      const key = typeof frame.idempotency_key === "string" ? frame.idempotency_key : null;
      ackTurn(session, frame, turn);
      if (key !== null && turn.steerKeys.has(key)) return;
      if (key !== null) turn.steerKeys.add(key);
      steerTurn(state, turn, message, attachments);
    },

    cancel_turn: (session, user, frame) => {
      const turn = ownRunningTurn(state, user, frame);
      ackTurn(session, frame, turn);
      cancelTurn(state, turn);
    },
  };

  acceptStream(app, ws, "chat", {
    onAuthenticated: (session, _user, frame) =>
      session.send({ type: "ack", request_id: frame.request_id ?? null }, "authenticate"),
    onFrame: (session, user, frame) => {
      const handler = handlers[frame.type];
      try {
        if (!handler) throw new FrameError(`Unknown frame type "${frame.type}".`);
        handler(session, user, frame);
      } catch (error) {
        if (!(error instanceof FrameError)) throw error;
        session.send({ type: "error", request_id: frame.request_id ?? null, message: error.message });
      }
    },
    onClose: () => {
      if (subscriber) unsubscribeEverywhere(state, subscriber);
    },
  });
}
