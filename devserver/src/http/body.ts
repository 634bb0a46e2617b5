// Request bodies: the raw bytes, JSON, and multipart/form-data.

import type { IncomingMessage } from "node:http";
import { HttpError, badRequest } from "./reply.js";

/** Largest body the server reads; larger uploads are refused with 413. */
export const MAX_BODY_BYTES = 64 * 1024 * 1024;

export function readBody(req: IncomingMessage): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    let tooLarge = false;
    req.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        tooLarge = true;
        return;
      }
      if (!tooLarge) chunks.push(chunk);
    });
    req.on("end", () => {
      if (tooLarge) reject(new HttpError(413, "payload_too_large", "Request body is too large."));
      else resolve(Buffer.concat(chunks));
    });
    req.on("error", reject);
  });
}

/** Parses a JSON body; a blank body is refused, since every JSON route needs a value. */
export function parseJsonBody(body: Buffer): unknown {
  const text = body.toString("utf8");
  if (text.trim() === "") throw badRequest("Request body must be a JSON value.", "invalid_json");
  try {
    return JSON.parse(text) as unknown;
  } catch {
    throw badRequest("Request body is not valid JSON.", "invalid_json");
  }
}

export interface MultipartPart {
  name: string;
  filename: string | null;
  contentType: string | null;
  data: Buffer;
}

function headerParam(header: string, key: string): string | null {
  // Quoted values may hold escaped quotes and backslashes; unquoted ones end at ";".
  const pattern = new RegExp(`(?:^|;)\\s*${key}=(?:"((?:[^"\\\\]|\\\\.)*)"|([^;]*))`, "i");
  const found = pattern.exec(header);
  if (!found) return null;
  if (found[1] !== undefined) return found[1].replace(/\\(.)/g, "$1");
  return (found[2] ?? "").trim();
}

/** Reads the boundary from the Content-Type header, as any multipart reader must. */
export function multipartBoundary(contentType: string | undefined): string {
  if (!contentType || !/^multipart\/form-data\b/i.test(contentType.trim())) {
    throw new HttpError(415, "unsupported_media_type", "Expected a multipart/form-data body.");
  }
  const boundary = headerParam(contentType, "boundary");
  if (!boundary) throw badRequest("The multipart body has no boundary.", "invalid_multipart");
  return boundary;
}

export function parseMultipart(body: Buffer, contentType: string | undefined): MultipartPart[] {
  const boundary = multipartBoundary(contentType);
  const delimiter = Buffer.from(`--${boundary}`, "latin1");
  const parts: MultipartPart[] = [];
  let position = body.indexOf(delimiter);
  if (position < 0) throw badRequest("The multipart body holds no part.", "invalid_multipart");
  while (true) {
    position += delimiter.length;
    if (body.subarray(position, position + 2).toString("latin1") === "--") return parts;
    // The delimiter line ends with CRLF; the next delimiter is preceded by CRLF.
    if (body.subarray(position, position + 2).toString("latin1") !== "\r\n") {
      throw badRequest("Malformed multipart delimiter line.", "invalid_multipart");
    }
    position += 2;
    const next = nextDelimiter(body, delimiter, position);
    if (next < 0) throw badRequest("The multipart body is not closed.", "invalid_multipart");
    parts.push(parsePart(body.subarray(position, next)));
    position = next + 2;
  }
}

/**
 * The next CRLF + delimiter that really ends a part: the delimiter must be
 * followed by CRLF or "--", so content that merely begins like it is skipped.
 */
function nextDelimiter(body: Buffer, delimiter: Buffer, from: number): number {
  const needle = Buffer.concat([Buffer.from("\r\n", "latin1"), delimiter]);
  let at = body.indexOf(needle, from);
  while (at >= 0) {
    const after = body.subarray(at + needle.length, at + needle.length + 2).toString("latin1");
    if (after === "\r\n" || after === "--") return at;
    at = body.indexOf(needle, at + 1);
  }
  return -1;
}

function parsePart(raw: Buffer): MultipartPart {
  const headerEnd = raw.indexOf("\r\n\r\n");
  if (headerEnd < 0) throw badRequest("A multipart part has no header block.", "invalid_multipart");
  const headerLines = raw.subarray(0, headerEnd).toString("utf8").split("\r\n");
  let disposition = "";
  let contentType: string | null = null;
  for (const line of headerLines) {
    const colon = line.indexOf(":");
    if (colon < 0) continue;
    const key = line.slice(0, colon).trim().toLowerCase();
    const value = line.slice(colon + 1).trim();
    if (key === "content-disposition") disposition = value;
    if (key === "content-type") contentType = value;
  }
  const name = headerParam(disposition, "name");
  if (!/^form-data\b/i.test(disposition) || name === null) {
    throw badRequest("A multipart part has no form-data name.", "invalid_multipart");
  }
  return { name, filename: headerParam(disposition, "filename"), contentType, data: raw.subarray(headerEnd + 4) };
}
