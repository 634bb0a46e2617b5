// The HTTP server: CORS, the request log and scripted answers of the control
// API, routing, the error envelope, and the two WebSocket endpoints.

import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { Duplex } from "node:stream";
import type { AddressInfo } from "node:net";
import { WebSocketServer, type WebSocket } from "ws";
import { createApp, type App } from "./app.js";
import { StateNotSaved, type StateStoreOptions } from "./persistence/stateFile.js";
import { readBody } from "./http/body.js";
import { makeContext, type Handler } from "./http/context.js";
import { corsHeaders, isPreflight, preflightHeaders } from "./http/cors.js";
import { HttpError, errorReply, type Reply } from "./http/reply.js";
import { splitRawPath } from "./http/router.js";
import { buildApiRouter } from "./routes/index.js";
import { buildControlRouter, CONTROL_PREFIX } from "./control/routes.js";
import { serveScripted } from "./control/scripted.js";
import { acceptChatSocket } from "./streams/chatStream.js";
import { acceptKnowledgeSocket } from "./streams/knowledgeEvents.js";

export interface DevServerOptions {
  port?: number;
  host?: string;
  /** Enables the control API under /__control/. */
  test?: boolean;
  /** Keeps the state in this file: loaded at start, each change saved before it is answered. */
  stateFile?: string;
  /** How the state file is written; for tests. */
  stateStore?: StateStoreOptions;
}

export interface DevServer {
  host: string;
  port: number;
  /** The server origin, e.g. http://127.0.0.1:8000. */
  url: string;
  /** The API root: the origin followed by /v1. */
  apiRoot: string;
  app: App;
  close(): Promise<void>;
}

const STREAM_PATHS: Record<string, (app: App, ws: WebSocket) => void> = {
  "/v1/chat-stream": acceptChatSocket,
  "/v1/knowledge/events": acceptKnowledgeSocket,
};

export async function startDevServer(options: DevServerOptions = {}): Promise<DevServer> {
  const host = options.host ?? "127.0.0.1";
  const app = await createApp({
    test: options.test ?? false,
    stateFile: options.stateFile,
    stateStore: options.stateStore,
  });
  const api = buildApiRouter();
  const control = app.control ? buildControlRouter() : null;
  const wss = new WebSocketServer({ noServer: true });

  const server = createServer((req, res) => {
    handleRequest(app, api, control, req, res)
      .catch((error: unknown) => {
        console.error("devserver: request failed", error);
        const message =
          error instanceof StateNotSaved && error.diskFull
            ? "The demo server's disk is full: the change was not saved."
            : "Internal server error.";
        if (!res.headersSent) writeReply(req, res, errorReply(500, "internal_error", message));
        else res.destroy();
      })
      // A request that failed may still have changed something.
      .finally(() => app.stateChanged());
  });

  server.on("upgrade", (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    handleUpgrade(app, wss, req, socket, head).catch((error: unknown) => {
      console.error("devserver: upgrade failed", error);
      socket.destroy();
    });
  });

  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(options.port ?? 8000, host, () => {
      server.off("error", reject);
      resolve();
    });
  });
  const port = (server.address() as AddressInfo).port;
  const origin = `http://${host.includes(":") ? `[${host}]` : host}:${port}`;
  app.origin = origin;

  return {
    host,
    port,
    url: origin,
    apiRoot: `${origin}/v1`,
    app,
    close: async () => {
      app.closeAllSockets(1001, "server-shutdown");
      app.state.dispose();
      await new Promise<void>((resolve) => {
        wss.close();
        server.close(() => resolve());
        server.closeAllConnections();
      });
      app.close();
    },
  };
}

async function handleRequest(
  app: App,
  api: ReturnType<typeof buildApiRouter>,
  control: ReturnType<typeof buildControlRouter> | null,
  req: IncomingMessage,
  res: ServerResponse,
): Promise<void> {
  const rawTarget = req.url ?? "/";
  const rawPath = rawTarget.split("?", 1)[0] ?? "/";
  const isControl = rawPath === CONTROL_PREFIX || rawPath.startsWith(`${CONTROL_PREFIX}/`);
  const body = await readBody(req).catch((error: unknown) => {
    if (error instanceof HttpError) return error;
    throw error;
  });
  if (body instanceof HttpError) {
    writeReply(req, res, errorReply(body.status, body.code, body.message));
    return;
  }

  if (!isControl || !control) app.control?.requests.add(req, rawTarget, body);
  if (isPreflight(req)) {
    res.writeHead(204, preflightHeaders(req));
    res.end();
    return;
  }
  if (isControl && control) {
    answer(app, req, res, await route(app, control, req, rawTarget, rawPath, body));
    return;
  }
  const scripted = app.control?.scripts.take(req.method ?? "GET", rawTarget);
  if (scripted && app.control) {
    // The server's own answer is made at once, as a real server would before a slow network delivers it.
    const own = scripted.passThrough ? await route(app, api, req, rawTarget, rawPath, body) : null;
    app.saveChanges();
    await serveScripted(scripted, req, res, corsHeaders(req), app.control.held, own);
    return;
  }
  answer(app, req, res, await route(app, api, req, rawTarget, rawPath, body));
}

/** Sends `reply` once the change the request made is on disk: an answered change survives a kill. */
function answer(app: App, req: IncomingMessage, res: ServerResponse, reply: Reply): void {
  try {
    app.saveChanges();
  } catch (error) {
    // What a read changes (the user's last-active time, a status advanced by its reading) was taken back with the
    // failed save, and the next read makes it again: a full disk refuses changes, not reads.
    if (!(error instanceof StateNotSaved) || !READS.has(req.method ?? "")) throw error;
  }
  writeReply(req, res, reply);
}

const READS = new Set(["GET", "HEAD"]);

async function route(
  app: App,
  router: ReturnType<typeof buildApiRouter>,
  req: IncomingMessage,
  rawTarget: string,
  rawPath: string,
  body: Buffer,
): Promise<Reply> {
  const method = (req.method ?? "GET").toUpperCase();
  try {
    const found = router.lookup(method, splitRawPath(rawPath));
    if (found.kind === "none") return errorReply(404, "not_found", `No route for ${method} ${rawPath}.`);
    if (found.kind === "method_not_allowed") {
      const reply = errorReply(405, "method_not_allowed", `${method} is not allowed on ${rawPath}.`);
      reply.headers.allow = found.allowed.join(", ");
      return reply;
    }
    const handler: Handler<App> = found.match.route.handler;
    return await handler(makeContext(app, req, rawTarget, found.match.params, body));
  } catch (error) {
    if (error instanceof HttpError) return errorReply(error.status, error.code, error.message);
    throw error;
  }
}

function writeReply(req: IncomingMessage, res: ServerResponse, reply: Reply): void {
  res.writeHead(reply.status, {
    ...corsHeaders(req),
    ...reply.headers,
    "content-length": String(reply.body.length),
  });
  res.end(reply.body);
}

async function handleUpgrade(
  app: App,
  wss: WebSocketServer,
  req: IncomingMessage,
  socket: Duplex,
  head: Buffer,
): Promise<void> {
  const rawTarget = req.url ?? "/";
  const rawPath = rawTarget.split("?", 1)[0] ?? "/";
  app.control?.requests.add(req, rawTarget, Buffer.alloc(0));
  const scripted = app.control?.scripts.take("GET", rawTarget);
  if (scripted) {
    // A scripted answer refuses the upgrade with a plain HTTP response.
    if (scripted.delayMs > 0) await new Promise((resolve) => setTimeout(resolve, scripted.delayMs));
    const reason = scripted.status === 200 ? "OK" : "Scripted";
    const headers = Object.entries(scripted.headers)
      .map(([key, value]) => `${key}: ${value}\r\n`)
      .join("");
    socket.end(
      `HTTP/1.1 ${scripted.status} ${reason}\r\n${headers}content-length: ${scripted.body.length}\r\nconnection: close\r\n\r\n${scripted.body.toString("latin1")}`,
      "latin1",
    );
    return;
  }
  const accept = STREAM_PATHS[rawPath];
  if (!accept) {
    socket.end("HTTP/1.1 404 Not Found\r\ncontent-length: 0\r\nconnection: close\r\n\r\n");
    return;
  }
  wss.handleUpgrade(req, socket, head, (ws) => accept(app, ws));
}
