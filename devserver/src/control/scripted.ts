// Serving a scripted answer: its delay, its hold until released, and a body cut short.

import type { IncomingMessage, OutgoingHttpHeaders, ServerResponse } from "node:http";
import type { Reply } from "../http/reply.js";
import type { HeldAnswers, ScriptedAnswer } from "../registries.js";

/** Resolves true when the client went away before `wait` ended. */
function waitUnlessGone(req: IncomingMessage, wait: Promise<void>): Promise<boolean> {
  // A client that left while its request was read and routed has closed its socket already: no "close" is to come.
  if (req.socket.destroyed) return Promise.resolve(true);
  return new Promise<boolean>((resolve) => {
    const gone = () => resolve(true);
    req.socket.once("close", gone);
    void wait.then(() => {
      req.socket.off("close", gone);
      resolve(false);
    });
  });
}

/** Serves a scripted answer, or with `passThrough` the server's own answer `own`, after its delay and hold. */
export async function serveScripted(
  script: ScriptedAnswer,
  req: IncomingMessage,
  res: ServerResponse,
  cors: OutgoingHttpHeaders,
  held: HeldAnswers,
  own: Reply | null,
): Promise<void> {
  if (script.delayMs > 0) {
    const delay = new Promise<void>((resolve) => setTimeout(resolve, script.delayMs));
    if (await waitUnlessGone(req, delay)) return;
  }
  const hold = script.hold ? held.hold() : null;
  if (hold && (await waitUnlessGone(req, hold.released))) {
    hold.answered();
    return;
  }
  const status = own?.status ?? script.status;
  const body = own?.body ?? script.body;
  const headers = own?.headers ?? script.headers;
  // The declared length is the whole body even when it is cut, so the client sees a truncated body.
  res.writeHead(status, { ...cors, "content-length": String(body.length), ...headers });
  if (script.dropAfterBytes === null) {
    res.end(body, () => hold?.answered());
    return;
  }
  res.write(body.subarray(0, script.dropAfterBytes), () => {
    hold?.answered();
    setTimeout(() => res.socket?.destroy(), 20);
  });
}
