// What a route handler answers: a JSON value, raw bytes, or nothing.

export interface Reply {
  status: number;
  headers: Record<string, string>;
  body: Buffer;
}

export function json(value: unknown, status = 200): Reply {
  return {
    status,
    headers: { "content-type": "application/json" },
    body: Buffer.from(JSON.stringify(value), "utf8"),
  };
}

export function empty(status = 204): Reply {
  return { status, headers: {}, body: Buffer.alloc(0) };
}

export function bytes(body: Buffer, contentType: string, status = 200, extra: Record<string, string> = {}): Reply {
  return { status, headers: { "content-type": contentType, ...extra }, body };
}

export function html(text: string, status = 200): Reply {
  return bytes(Buffer.from(text, "utf8"), "text/html; charset=utf-8", status);
}

export function redirect(location: string): Reply {
  return { status: 302, headers: { location }, body: Buffer.alloc(0) };
}

/** The server's error envelope: {"error": {"code", "message"}, "detail"}. */
export function errorReply(status: number, code: string | null, message: string): Reply {
  return json({ error: { code, message }, detail: message }, status);
}

/** Thrown by handlers and helpers; the server turns it into the error envelope. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly code: string | null,
    message: string,
  ) {
    super(message);
  }
}

export const badRequest = (message: string, code = "bad_request") => new HttpError(400, code, message);
export const invalid = (message: string, code = "validation_failed") => new HttpError(422, code, message);
export const unauthorized = (message = "Not authenticated.", code = "unauthorized") =>
  new HttpError(401, code, message);
export const forbidden = (message: string, code = "forbidden") => new HttpError(403, code, message);
export const notFound = (message = "Not found.", code = "not_found") => new HttpError(404, code, message);
export const conflict = (message: string, code = "conflict") => new HttpError(409, code, message);
