// A call made with an access token that answers 401 while signed in renews the token once (the session
// controller says how) and is tried once more with the new one. Calls that fail while a renewal runs wait
// for that same renewal. Renewal cannot loop: a retry that is refused again is not renewed again, and a
// renewed token that the server refuses before it has taken it once ends the session.

// What a renewal came to.
export type Renewal =
  | { kind: "renewed"; accessToken: string }
  // The login cannot be kept (the refresh token is no longer valid): the session ends.
  | { kind: "ended" }
  // No new token, and no reason to end the session: a passing fault of the server or the network, or a
  // sign-out that began meanwhile. The call fails with `notice` when there is one (what kept the token from
  // being renewed), else as it did; the next one may try again.
  | { kind: "failed"; notice?: string };

// A call refused for its expired token whose renewal failed: the message says why, not the refusal.
export class RenewalFailedError extends Error {
  constructor(notice: string, refusal: unknown) {
    super(notice, { cause: refusal });
    this.name = "RenewalFailedError";
  }
}

// A renewal's token, or why there is none (null when nothing needs saying: no renewer, the session ended).
export type RenewAttempt = { token: string } | { token: null; notice: string | null };
const noToken: RenewAttempt = { token: null, notice: null };

export type AccessTokenRenewer = {
  // The token calls are made with now: a call refused with another one was made before a renewal.
  currentToken: () => string | null;
  renew: (expiredToken: string) => Promise<Renewal>;
  // Ends the session as an expired one.
  expire: () => void;
};

let renewer: AccessTokenRenewer | null = null;
let running: Promise<RenewAttempt> | null = null;
// The token the last renewal gave, until the server answers a call made with it without refusing it.
let untried: string | null = null;

// Installed while someone is signed in; the returned function removes it again, after which nothing renews.
export function setAccessTokenRenewer(next: AccessTokenRenewer): () => void {
  renewer = next;
  running = null;
  untried = null;
  return () => {
    if (renewer !== next) return;
    renewer = null;
    running = null;
    untried = null;
  };
}

// Both runtimes: the native error's status and the direct HTTP error's.
function statusOf(error: unknown): number | null {
  if (typeof error !== "object" || error === null) return null;
  const { status, httpStatus } = error as { status?: unknown; httpStatus?: unknown };
  if (typeof status === "number") return status;
  return typeof httpStatus === "number" ? httpStatus : null;
}

export function isUnauthorized(error: unknown): boolean {
  return statusOf(error) === 401;
}

// The server answered a call made with the token and did not refuse it (a socket's ack says the same).
export function tokenAccepted(token: string): void {
  if (token === untried) untried = null;
}

// A call made with this token was refused. A renewed token refused before the server ever took it shows
// that renewing does not help: the session ends instead of renewing again.
function tokenRefused(token: string): boolean {
  if (token !== untried || !renewer) return false;
  untried = null;
  renewer.expire();
  return true;
}

// The token to retry with, or null when there is none (no renewer, the renewal failed, or the session ended).
export function renewAccessToken(expiredToken: string): Promise<string | null> {
  return tryRenewAccessToken(expiredToken).then((attempt) => attempt.token);
}

// The same, with the notice of a renewal that failed while the session goes on.
export function tryRenewAccessToken(expiredToken: string): Promise<RenewAttempt> {
  const current = renewer;
  if (!current) return Promise.resolve(noToken);
  if (running) return running;
  const latest = current.currentToken();
  if (latest !== null && latest !== expiredToken) return Promise.resolve({ token: latest });
  if (tokenRefused(expiredToken)) return Promise.resolve(noToken);
  const renewal = current
    .renew(expiredToken)
    .then(
      (outcome): RenewAttempt => {
        if (renewer !== current) return noToken;
        if (outcome.kind === "renewed") {
          untried = outcome.accessToken;
          return { token: outcome.accessToken };
        }
        if (outcome.kind === "ended") current.expire();
        return outcome.kind === "failed" ? { token: null, notice: outcome.notice ?? null } : noToken;
      },
      () => noToken,
    )
    .finally(() => {
      if (running === renewal) running = null;
    });
  running = renewal;
  return renewal;
}

// The close code of a socket whose token the server refused.
export const unauthorizedCloseCode = 4401;

// For a channel opened with one token: the first close that refuses it renews it (the session then reopens
// its channels with the new token, or ends); later refusals of the same token only back off.
export function renewOnUnauthorizedClose(accessToken: string): (code: number) => void {
  let renewed = false;
  return (code) => {
    if (code !== unauthorizedCloseCode || renewed) return;
    renewed = true;
    renewAccessToken(accessToken).catch((error: unknown) => console.warn("[korvane:session] renewal failed", error));
  };
}

// Runs the call; after a 401 it runs once more with a renewed token, or fails as the first try did. A retry
// that is refused too fails with that refusal.
export async function withTokenRenewal<T>(
  token: string | undefined,
  first: Promise<T>,
  retry: (token: string) => Promise<T>,
): Promise<T> {
  let value: T;
  try {
    value = await first;
  } catch (error) {
    if (!token) throw error;
    if (!isUnauthorized(error)) {
      if (statusOf(error) !== null) tokenAccepted(token);
      throw error;
    }
    const renewed = await tryRenewAccessToken(token);
    if (renewed.token === null) throw renewed.notice === null ? error : new RenewalFailedError(renewed.notice, error);
    if (renewed.token === token) throw error;
    return retryOnce(renewed.token, retry);
  }
  if (token) tokenAccepted(token);
  return value;
}

async function retryOnce<T>(token: string, retry: (token: string) => Promise<T>): Promise<T> {
  let value: T;
  try {
    value = await retry(token);
  } catch (error) {
    if (isUnauthorized(error)) tokenRefused(token);
    else if (statusOf(error) !== null) tokenAccepted(token);
    throw error;
  }
  tokenAccepted(token);
  return value;
}
