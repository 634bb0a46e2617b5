import { describe, expect, it } from "vitest";
import {
  classifyRefreshFailure,
  MalformedRefreshAnswer,
  refreshFailureNotice,
  refusesRefreshToken,
} from "./refreshFailure";

const desktop = (message: string, status: number | null, code = "backend_error") => ({ code, message, status });
const browser = (message: string, httpStatus: number, code?: string) => ({ code, message, httpStatus });
const unsentUrl = "Korvane request failed: error sending request for url (http://127.0.0.1:8000/v1/auth/refresh)";

describe("refusesRefreshToken", () => {
  it.each([
    ["a 401 of the desktop", desktop("Refresh token was revoked.", 401, "unauthorized"), true],
    ["a 401 of the browser", browser("x", 401, "invalid_refresh_token"), true],
    ["invalid_grant with 400 (browser)", browser("invalid_grant: expired", 400, "invalid_grant"), true],
    ["invalid_grant in the text alone", desktop("error: invalid_grant", 400, "validation_failed"), true],
    ["a 400 about the refresh token (desktop)", desktop("Refresh token expired.", 400, "validation_failed"), true],
    ["a revoked refresh token (400)", desktop("Refresh token revoked.", 400, "validation_failed"), true],
    ["an invalid refresh token (403)", browser("Invalid refresh token.", 403), true],
    ["invalid_grant with 403", browser("Grant revoked.", 403, "invalid_grant"), true],
    ["a rate limit on refreshes (400)", desktop("Too many refresh token requests.", 400, "validation_failed"), false],
    ["a rate limit on refreshes (403)", browser("Refresh token rate limit exceeded; try later.", 403), false],
    ["a 400 about something else", desktop("Body must be JSON.", 400, "validation_failed"), false],
    ["a 503", desktop("Service unavailable.", 503), false],
    ["a 500 that names the refresh token", desktop("Refresh token store down.", 500), false],
    ["a 429", desktop("Too many requests.", 429), false],
    ["a 429 that names an invalid refresh token", browser("Invalid refresh token requests limited.", 429), false],
    ["the request time-out", desktop("Korvane request timed out", null), false],
    ["a dropped connection (desktop)", desktop("Korvane request failed: connection reset", null), false],
    ["a failed fetch (browser)", new TypeError("Failed to fetch"), false],
  ])("%s", (_name, error, refused) => {
    expect(refusesRefreshToken(error)).toBe(refused);
  });
});

// Whether the server may have spent the token decides what the user is told later: only a request that was sent
// and whose answer could not be read may have been taken.
describe("classifyRefreshFailure", () => {
  it.each([
    ["a refusal", desktop("Refresh token was already used.", 401, "unauthorized"), "refused"],
    ["a 503 answer", desktop("Service unavailable.", 503), "answered"],
    ["a 429 answer of the browser", browser("Slow down.", 429), "answered"],
    ["nothing sent (desktop)", desktop(`${unsentUrl}: Couldn't connect to server`, null), "unsent"],
    [
      "sent, then the connection ended (desktop)",
      desktop(`${unsentUrl}: the request was sent, but the connection ended before an answer: reset`, null),
      "unread",
    ],
    ["the request time-out", desktop("Korvane request timed out", null), "unread"],
    ["a body cut off (desktop)", desktop("Korvane returned an unreadable response", null), "unread"],
    [
      "an answer that does not read as a login (desktop)",
      desktop("Korvane returned invalid auth JSON", null),
      "malformed",
    ],
    ["an answer that does not read as a login (the page's check)", new MalformedRefreshAnswer(), "malformed"],
    ["a failed fetch (browser), which cannot tell", new TypeError("Failed to fetch"), "unread"],
    ["a body that is not JSON (browser)", new SyntaxError("Unexpected end of JSON input"), "unread"],
  ])("%s", (_name, error, failure) => {
    expect(classifyRefreshFailure(error)).toBe(failure);
  });
});

describe("refreshFailureNotice", () => {
  it.each([
    [desktop("Try later.", 503), "The server is unavailable and could not renew your session. Try again."],
    [browser("Slow down.", 429), "The server is busy and could not renew your session. Try again in a moment."],
    [browser("Body must be JSON.", 400), "The server could not renew your session. Try again."],
    [
      desktop(`${unsentUrl}: Couldn't connect`, null),
      "The server could not be reached to renew your session. Try again.",
    ],
    [new TypeError("Failed to fetch"), "The server's answer to renewing your session did not arrive. Try again."],
    [
      new MalformedRefreshAnswer(),
      "The server's answer to renewing your session held no sign-in Korvane can keep, so your session was not renewed. Log out and sign in again.",
    ],
  ])("%j", (error, notice) => {
    expect(refreshFailureNotice(error)).toBe(notice);
  });
});
