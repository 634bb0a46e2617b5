// The knowledge events socket: authenticate with `after_id`, get an ack, the
// retained events after that id (or "sync_required" when they are no longer
// all retained), then each new change the user may see, with heartbeats.

import type { WebSocket } from "ws";
import type { App } from "../app.js";
import type { KnowledgeEventRecord } from "../state.js";
import { acceptStream } from "./accept.js";

function eventFrame(event: KnowledgeEventRecord): Record<string, unknown> {
  const { audience: _audience, ...frame } = event;
  return frame;
}

export function acceptKnowledgeSocket(app: App, ws: WebSocket): void {
  const state = app.state;
  let unsubscribe: (() => void) | null = null;
  let heartbeat: NodeJS.Timeout | null = null;

  acceptStream(app, ws, "knowledge", {
    onAuthenticated: (session, user, frame) => {
      session.send({ type: "ack", request_id: frame.request_id ?? null }, "authenticate");
      const visible = (event: KnowledgeEventRecord) => event.audience === null || event.audience.includes(user.id);
      const afterId = typeof frame.after_id === "number" && frame.after_id > 0 ? Math.floor(frame.after_id) : 0;
      const log = state.knowledgeLog;
      // An id this server never issued, or one older than what it kept, cannot be resumed from.
      if (afterId > log.latestId || (afterId > 0 && afterId + 1 < log.oldestRetainedId)) {
        session.send({ type: "sync_required" });
      } else if (afterId > 0) {
        for (const event of log.after(afterId)) if (visible(event)) session.send(eventFrame(event));
      }
      unsubscribe = log.subscribe((event) => {
        if (visible(event)) session.send(eventFrame(event));
      });
      const interval = state.settings.heartbeat_ms;
      if (interval > 0) heartbeat = setInterval(() => session.send({ type: "heartbeat" }), interval);
    },
    onFrame: (session, _user, frame) => {
      if (frame.type === "authenticate") {
        session.send({ type: "ack", request_id: frame.request_id ?? null }, "authenticate");
        return;
      }
      session.send({
        type: "error",
        request_id: frame.request_id ?? null,
        message: `Unknown frame type "${frame.type}".`,
      });
    },
    onClose: () => {
      unsubscribe?.();
      if (heartbeat) clearInterval(heartbeat);
    },
  });
}
