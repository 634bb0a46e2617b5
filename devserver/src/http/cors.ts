// CORS for any origin: the desktop page runs at app://localhost, the browser
// page at whatever origin serves it, and both call this server cross-origin
// with an Authorization header (so every request of the page is preflighted).

import type { IncomingMessage, OutgoingHttpHeaders } from "node:http";

const ALLOWED_METHODS = "GET, POST, PUT, PATCH, DELETE, OPTIONS";
const DEFAULT_ALLOWED_HEADERS = "Authorization, Content-Type";

export function corsHeaders(req: IncomingMessage): OutgoingHttpHeaders {
  const origin = req.headers.origin;
  if (!origin) return {};
  return {
    "access-control-allow-origin": origin,
    vary: "Origin",
    "access-control-expose-headers": "Content-Type, Content-Disposition, Content-Length",
  };
}

export function isPreflight(req: IncomingMessage): boolean {
  return req.method === "OPTIONS" && req.headers["access-control-request-method"] !== undefined;
}

export function preflightHeaders(req: IncomingMessage): OutgoingHttpHeaders {
  const requested = req.headers["access-control-request-headers"];
  return {
    ...corsHeaders(req),
    "access-control-allow-methods": ALLOWED_METHODS,
    "access-control-allow-headers": requested && requested.trim() !== "" ? requested : DEFAULT_ALLOWED_HEADERS,
    "access-control-max-age": "600",
    // Chromium's private network access check asks before a public page calls loopback.
    ...(req.headers["access-control-request-private-network"] === "true"
      ? { "access-control-allow-private-network": "true" }
      : {}),
    vary: "Origin, Access-Control-Request-Headers",
  };
}
