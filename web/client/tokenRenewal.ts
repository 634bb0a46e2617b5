// A call made with an access token that answers 401 while signed in renews the token once (the session
// controller says how) and is tried once more with the new one. Calls that fail while a renewal runs wait
// for that same renewal.

// Gives the token to use instead of the expired one, or null when the session could not be kept.
export type AccessTokenRenewer = (expiredToken: string) => Promise<string | null>;

let renewer: AccessTokenRenewer | null = null;
let running: Promise<string | null> | null = null;

// Installed while someone is signed in; the returned function removes it again.
export function setAccessTokenRenewer(next: AccessTokenRenewer): () => void {
  renewer = next;
  return () => {
    if (renewer === next) renewer = null;
  };
}

// Both runtimes: the native error's status and the direct HTTP error's.
export function isUnauthorized(error: unknown): boolean {
  if (typeof error !== "object" || error === null) return false;
  const { status, httpStatus } = error as { status?: unknown; httpStatus?: unknown };
  return status === 401 || httpStatus === 401;
}

// The close code of a socket whose token the server refused.
export const unauthorizedCloseCode = 4401;

// A socket refused for its token renews it; the session then reopens its channels with the new one,
// or ends when the renewal fails.
export function renewAfterUnauthorizedClose(accessToken: string, code: number): void {
  if (code !== unauthorizedCloseCode) return;
  renewAccessToken(accessToken).catch((error: unknown) => console.warn("[korvane:session] renewal failed", error));
}

export function renewAccessToken(expiredToken: string): Promise<string | null> {
  const renew = renewer;
  if (!renew) return Promise.resolve(null);
  running ??= renew(expiredToken).finally(() => {
    running = null;
  });
  return running;
}

// Runs the call; after a 401 it runs once more with a renewed token, or fails as the first try did.
export async function withTokenRenewal<T>(
  token: string | undefined,
  first: Promise<T>,
  retry: (token: string) => Promise<T>,
): Promise<T> {
  try {
    return await first;
  } catch (error) {
    if (!token || !isUnauthorized(error)) throw error;
    const renewed = await renewAccessToken(token);
    if (renewed === null || renewed === token) throw error;
    return retry(renewed);
  }
}
