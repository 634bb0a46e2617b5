// The request as a route handler sees it.

import type { IncomingMessage } from "node:http";
import type { Params } from "./router.js";
import type { Reply } from "./reply.js";
import { parseJsonBody } from "./body.js";

export interface RequestContext<A> {
  app: A;
  req: IncomingMessage;
  method: string;
  /** The request target exactly as received, query included. */
  rawTarget: string;
  /** The path part of the target, still percent-encoded. */
  rawPath: string;
  query: URLSearchParams;
  params: Params;
  body: Buffer;
  /** The body parsed as JSON; refused with 400 when blank or malformed. */
  json(): unknown;
  header(name: string): string | undefined;
}

export type Handler<A> = (ctx: RequestContext<A>) => Reply | Promise<Reply>;

export function makeContext<A>(
  app: A,
  req: IncomingMessage,
  rawTarget: string,
  params: Params,
  body: Buffer,
): RequestContext<A> {
  const queryStart = rawTarget.indexOf("?");
  const rawPath = queryStart < 0 ? rawTarget : rawTarget.slice(0, queryStart);
  const query = new URLSearchParams(queryStart < 0 ? "" : rawTarget.slice(queryStart + 1));
  return {
    app,
    req,
    method: (req.method ?? "GET").toUpperCase(),
    rawTarget,
    rawPath,
    query,
    params,
    body,
    json: () => parseJsonBody(body),
    header: (name) => {
      const value = req.headers[name.toLowerCase()];
      return Array.isArray(value) ? value.join(", ") : value;
    },
  };
}
