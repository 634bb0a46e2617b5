// The error of every direct HTTP call of the page, and how a failed response becomes one.

export class KorvaneHttpError extends Error {
  readonly code: string | undefined;
  readonly httpStatus: number;

  constructor(message: string, httpStatus: number, code?: string) {
    super(message);
    this.name = "KorvaneHttpError";
    this.code = code;
    this.httpStatus = httpStatus;
  }
}

// "code: message", unless the message already starts with that prefix, so that a code is never shown twice.
export function withCodePrefix(code: string, message: string): string {
  return message.startsWith(`${code}: `) ? message : `${code}: ${message}`;
}

export function httpErrorFromResponse(text: string, status: number): KorvaneHttpError {
  const { code, message } = envelopeOf(text);
  if (message && code) return new KorvaneHttpError(withCodePrefix(code, message), status, code);
  if (message) return new KorvaneHttpError(message, status, code);
  // Without a usable message a code alone says too little; the raw body says more.
  const trimmed = text.trim();
  if (trimmed) return new KorvaneHttpError(trimmed, status);
  return new KorvaneHttpError(`Korvane request failed (${status}).`, status);
}

type Envelope = { code: string | undefined; message: string | undefined };

function envelopeOf(text: string): Envelope {
  let body: unknown;
  try {
    body = JSON.parse(text);
  } catch {
    return { code: undefined, message: undefined };
  }
  if (!isRecord(body)) return { code: undefined, message: undefined };
  const error = isRecord(body.error) ? body.error : {};
  const detail = body.detail;
  const detailObject = isRecord(detail) ? detail : {};
  const code = error.code ?? detailObject.code;
  const message = error.message ?? (typeof detail === "string" ? detail : detailObject.message);
  return { code: asText(code), message: asText(message) };
}

function asText(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
