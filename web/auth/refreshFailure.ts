// What a failed refresh of the session says: whether the server refused the refresh token, answered with a
// failure of its own, was never reached, or may have rotated the token while its answer was lost. The server
// spends a refresh token as it answers, and a spent token presented again ends the whole login there.
import { programFailureOf } from "../shared/programFailures";

export type RefreshFailure =
  // The refresh token is no longer valid: the login cannot be kept.
  | "refused"
  // The server answered with a failure and kept the token (overloaded, down, rate-limited).
  | "answered"
  // The request never reached the server (no connection, name not resolved, refused, TLS).
  | "unsent"
  // The request was sent but its answer could not be read (a time-out, a cut connection, a network error, a body
  // that does not decode): the server may have spent the token.
  | "unread"
  // The server answered, but not with a login that can be kept (no usable refresh token, say): nothing of it is
  // taken, and the kept token stays.
  | "malformed";

// A refresh answer that holds no login the page can keep.
export class MalformedRefreshAnswer extends Error {
  constructor() {
    super("The refresh answer holds no usable login.");
    this.name = "MalformedRefreshAnswer";
  }
}

function answeredStatus(error: Record<string, unknown>): number | null {
  if (typeof error.status === "number") return error.status;
  return typeof error.httpStatus === "number" ? error.httpStatus : null;
}

// The codes servers give a refused grant, and a refusal of the token itself in words. A limit on how often
// the token may be used ("too many refresh token requests") is not a refusal of the token.
const refusedCode = /^(invalid_grant|invalid_refresh_token|refresh_token_(expired|revoked|reused|invalid))$/i;
const refusedText =
  /invalid[_ ]grant|refresh[_ ]token\b[^.;]*\b(revoked|expired|invalid|reused|already used|unknown|not found|not valid)\b|\b(revoked|expired|invalid|unknown)\b[^.;]*\brefresh[_ ]token/i;

// Whether the failure says that the refresh token is no longer valid: a 401, or a 400 or 403 whose code or
// text refuses the token itself.
export function refusesRefreshToken(error: unknown): boolean {
  if (typeof error !== "object" || error === null) return false;
  const record = error as Record<string, unknown>;
  const status = answeredStatus(record);
  if (status === 401) return true;
  if (status !== 400 && status !== 403) return false;
  const code = typeof record.code === "string" ? record.code : "";
  const message = typeof record.message === "string" ? record.message : "";
  return refusedCode.test(code) || refusedText.test(message);
}

export function classifyRefreshFailure(error: unknown): RefreshFailure {
  if (refusesRefreshToken(error)) return "refused";
  if (error instanceof MalformedRefreshAnswer) return "malformed";
  if (typeof error !== "object" || error === null) return "unread";
  const record = error as Record<string, unknown>;
  if (answeredStatus(record) !== null) return "answered";
  const failure = typeof record.message === "string" ? programFailureOf(record.message) : null;
  if (failure === "invalidAuthAnswer") return "malformed";
  if (failure === "unsent") return "unsent";
  return "unread";
}

export const answerLostMessage =
  "Your session could not be renewed because the server's answer to an earlier renewal was lost. Sign in again.";

// The sign-in form after a start whose kept sign-in the server no longer accepts.
export const savedSignInEndedMessage = "Your saved sign-in has ended. Sign in again.";

// What a call that needed a new access token says when the renewal failed and the session goes on.
export function refreshFailureNotice(error: unknown): string {
  switch (classifyRefreshFailure(error)) {
    case "answered": {
      const status = answeredStatus(error as Record<string, unknown>) ?? 0;
      if (status === 429) return "The server is busy and could not renew your session. Try again in a moment.";
      if (status >= 500) return "The server is unavailable and could not renew your session. Try again.";
      return "The server could not renew your session. Try again.";
    }
    case "unsent":
      return "The server could not be reached to renew your session. Try again.";
    case "malformed":
      return "The server's answer to renewing your session held no sign-in Korvane can keep, so your session was not renewed. Log out and sign in again.";
    default:
      return "The server's answer to renewing your session did not arrive. Try again.";
  }
}
