// What both streams share: the session around a new socket, JSON framing, and
// the rule that the first frame must be a valid `authenticate`.

import type { RawData, WebSocket } from "ws";
import type { App } from "../app.js";
import { checkAccessToken } from "../auth.js";
import type { User } from "../state.js";
import type { StreamKind } from "../sockets/faults.js";
import { StreamSession } from "../sockets/session.js";

export type Frame = Record<string, unknown> & { type: string };

export interface StreamHandlers {
  /** Called once the socket has authenticated; `frame` is the authenticate frame. */
  onAuthenticated(session: StreamSession, user: User, frame: Frame): void;
  /** Every later frame. */
  onFrame(session: StreamSession, user: User, frame: Frame): void;
  onClose?(session: StreamSession): void;
}

/** Close code for a socket that failed to authenticate. */
export const CLOSE_UNAUTHORIZED = 4401;
const AUTH_TIMEOUT_MS = 15000;

export function acceptStream(app: App, ws: WebSocket, kind: StreamKind, handlers: StreamHandlers): StreamSession {
  const session = new StreamSession(ws, kind, app.nextSessionId(), {
    faults: app.control?.faults ?? null,
    frames: app.control?.frames ?? null,
    beforeSend: () => app.saveChanges(),
    refusedSaves: () => app.refusedSaves(),
  });
  app.sessions.add(session);
  let user: User | null = null;
  const authTimer = setTimeout(() => {
    if (!user) session.close(CLOSE_UNAUTHORIZED, "authentication-timeout");
  }, AUTH_TIMEOUT_MS);

  session.onClose(() => {
    clearTimeout(authTimer);
    app.sessions.delete(session);
    handlers.onClose?.(session);
  });

  const receive = (data: RawData, isBinary: boolean) => {
    let parsed: unknown;
    try {
      parsed = isBinary ? undefined : JSON.parse(data.toString());
    } catch {
      parsed = undefined;
    }
    if (session.receive(parsed ?? data.toString())) return;
    if (
      typeof parsed !== "object" ||
      parsed === null ||
      Array.isArray(parsed) ||
      typeof (parsed as Frame).type !== "string"
    ) {
      session.send({ type: "error", message: "Frames must be JSON objects with a string type." });
      return;
    }
    const frame = parsed as Frame;
    const requestId = typeof frame.request_id === "string" ? frame.request_id : null;
    if (!user) {
      if (frame.type !== "authenticate") {
        session.send({ type: "error", request_id: requestId, message: "Authenticate first." });
        session.close(CLOSE_UNAUTHORIZED, "unauthorized");
        return;
      }
      const token = typeof frame.access_token === "string" ? frame.access_token : "";
      const checked = checkAccessToken(app.state, token);
      if (!checked.ok) {
        session.send({ type: "error", request_id: requestId, code: checked.code, message: checked.message });
        session.close(CLOSE_UNAUTHORIZED, "unauthorized");
        return;
      }
      user = checked.user;
      session.userId = user.id;
      clearTimeout(authTimer);
      handlers.onAuthenticated(session, user, frame);
      return;
    }
    handlers.onFrame(session, user, frame);
  };
  // Whatever a frame changed reaches the state file.
  ws.on("message", (data, isBinary) => {
    try {
      receive(data, isBinary);
    } finally {
      app.stateChanged();
    }
  });
  return session;
}
