// Keeps the login across restarts: the stored auth record in local storage and, in the desktop shell,
// the refresh token in the system keychain. Restores the login once per page load, and clears it.
import { authStorageKey, secureStorageTimeoutMs } from "../client/constants";
import { currentBaseUrl, isDesktopRuntime, runtimeName } from "../client/runtime";
import * as service from "../client/wrappers/auth";
import { authRefresh } from "../client/wrappers/auth";
import { restoredSessionCache } from "../client/sessionCache";
import { formatErrorMessage } from "../shared/errorMessage";
import { createStore } from "../shared/store";
import { keychainRead, type KeychainFailure, type KeychainRead } from "./keychainFailure";
import {
  keychainFailureMark,
  keychainFailureSince,
  keychainPromptWaiting,
  noteKeychainFailure,
  watchKeychainPrompt,
} from "./keychainPromptStore";
import { classifyRefreshFailure, MalformedRefreshAnswer } from "./refreshFailure";
import type { AuthResponse, AuthTokens } from "../client/records";

export type { AuthResponse, AuthTokens, CurrentUser } from "../client/records";

// `server_origin` names the server whose login this is: its refresh token is offered to no other.
// `refresh_answer_lost`: an exchange of the kept refresh token was sent and its answer lost, so the server may
// have spent it (see `renewalAnswer`); kept so that the next page load's restore knows it too.
export type StoredAuth = {
  access_token: string;
  expires_in: number;
  token_type: string;
  refresh_token?: string;
  server_origin?: string;
  refresh_answer_lost?: boolean;
};

const restoreSessionPromises = new Map<string, Promise<AuthResponse | null>>();

// `lost`: a refresh's answer was lost after the request went out, until a login is stored or cleared. The kept
// token is still the only one there is, so the next exchange presents it; should the server refuse it, the user
// is told that the lost answer is why. `restoreRefused`: this page load's restore was refused, after a lost
// answer or not.
export type RestoreRefusal = "afterLostAnswer" | "refused";
const renewalAnswer = createStore<{ lost: boolean; restoreRefused: RestoreRefusal | null }>({
  lost: false,
  restoreRefused: null,
});

// One console line per step. Details never carry a token, only whether there is one.
export function authDebugLog(step: string, details?: Record<string, unknown>, level: "info" | "warn" = "info"): void {
  const line = `[auth-debug ${new Date().toISOString()}] ${step}`;
  const write = level === "warn" ? console.warn : console.info;
  if (details === undefined) write(line);
  else write(line, details);
}

function localStorageOrNull(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    return null;
  }
}

function isNonEmptyText(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

// A token of nothing but blanks signs nobody in.
function isUsableToken(value: unknown): value is string {
  return typeof value === "string" && value.trim() !== "";
}

// The stored auth record, or null when it is missing or unusable.
export function readStoredAuth(): StoredAuth | null {
  let text: string | null;
  try {
    text = localStorageOrNull()?.getItem(authStorageKey) ?? null;
  } catch {
    return null;
  }
  if (text === null) return null;
  let record: unknown;
  try {
    record = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof record !== "object" || record === null) return null;
  const r = record as Record<string, unknown>;
  if (!isNonEmptyText(r.access_token) || !isNonEmptyText(r.token_type) || typeof r.expires_in !== "number") return null;
  const stored: StoredAuth = { access_token: r.access_token, expires_in: r.expires_in, token_type: r.token_type };
  if (typeof r.refresh_token === "string") stored.refresh_token = r.refresh_token;
  if (typeof r.server_origin === "string") stored.server_origin = r.server_origin;
  if (r.refresh_answer_lost === true) stored.refresh_answer_lost = true;
  return stored;
}

function writeStoredAuth(tokens: AuthTokens): void {
  const record: StoredAuth = {
    access_token: tokens.access_token,
    expires_in: tokens.expires_in,
    token_type: tokens.token_type,
    server_origin: currentBaseUrl(),
  };
  // In the desktop the refresh token lives in the keychain alone.
  if (!isDesktopRuntime()) record.refresh_token = tokens.refresh_token;
  try {
    localStorageOrNull()?.setItem(authStorageKey, JSON.stringify(record));
  } catch {
    // Refused storage shows as a record that does not read back.
  }
}

function updateStoredAuth(change: Partial<StoredAuth>): void {
  const stored = readStoredAuth();
  if (!stored) return;
  try {
    localStorageOrNull()?.setItem(authStorageKey, JSON.stringify({ ...stored, ...change }));
  } catch {
    // The mark is kept for this page load alone.
  }
}

function markRefreshAnswerLost(): void {
  renewalAnswer.setState((state) => ({ ...state, lost: true }));
  updateStoredAuth({ refresh_answer_lost: true });
}

function refreshAnswerLost(): boolean {
  return renewalAnswer.getSnapshot().lost || readStoredAuth()?.refresh_answer_lost === true;
}

// Whether the server refused the token this page load's restore presented, and whether an earlier exchange's
// answer was lost before; asked once.
export function takeRestoreRefusal(): RestoreRefusal | null {
  const { restoreRefused } = renewalAnswer.getSnapshot();
  if (restoreRefused) renewalAnswer.setState((state) => ({ ...state, restoreRefused: null }));
  return restoreRefused;
}

function removeStoredAuth(): void {
  try {
    localStorageOrNull()?.removeItem(authStorageKey);
  } catch {
    // Nothing stored can be read either.
  }
}

// Stops waiting after the secure-storage time-out; the native call itself runs on and its late answer is dropped.
// A keychain prompt the user is answering is not a keychain that fails to answer: while one is up the time-out
// is held, and it starts afresh once the prompt is over.
export function withSecureStorageTimeout<T>(call: Promise<T>, action: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const startTimer = () => {
      timer = setTimeout(() => {
        stop();
        const timedOut = new Error(`Timed out trying to ${action} in secure desktop storage.`);
        noteKeychainFailure(timedOut);
        reject(timedOut);
      }, secureStorageTimeoutMs);
    };
    const stopWatching = watchKeychainPrompt((waiting) => {
      clearTimeout(timer);
      if (!waiting) startTimer();
    });
    const stop = () => {
      clearTimeout(timer);
      stopWatching();
    };
    if (!keychainPromptWaiting()) startTimer();
    call.then(
      (value) => {
        stop();
        resolve(value);
      },
      (error: unknown) => {
        noteKeychainFailure(error);
        stop();
        reject(error);
      },
    );
  });
}

// A command that may throw at the call (the web fallback does) still fails as a promise.
function command<T>(call: () => Promise<T>): Promise<T> {
  try {
    return call();
  } catch (error) {
    return Promise.reject(error);
  }
}

export function authStoreRefreshToken(refreshToken: string): Promise<void> {
  authDebugLog("secure-storage:store:start");
  return withSecureStorageTimeout(
    command(() => service.authStoreRefreshToken(refreshToken)),
    "store refresh token",
  );
}

export function authReadRefreshToken(): Promise<string | null> {
  authDebugLog("secure-storage:read:start");
  return withSecureStorageTimeout(
    command(() => service.authReadRefreshToken()),
    "read refresh token",
  );
}

export function authClearRefreshToken(): Promise<void> {
  authDebugLog("secure-storage:clear:start");
  return withSecureStorageTimeout(
    command(() => service.authClearRefreshToken()),
    "clear refresh token",
  );
}

// The stored record's refresh token, when the record belongs to the server in use.
function storedRefreshToken(): string | null {
  const stored = readStoredAuth();
  if (!stored || stored.server_origin !== currentBaseUrl()) return null;
  return stored.refresh_token ?? null;
}

function withStoredFallback(read: KeychainRead): KeychainRead {
  const token = storedRefreshToken();
  return token === null ? read : { kind: "token", token };
}

// The kept refresh token, none, or a keychain failure that says nothing of whether one is kept. A token in the
// stored record stands in for one the keychain does not give.
async function readRefreshToken(): Promise<KeychainRead> {
  if (!isDesktopRuntime()) return withStoredFallback({ kind: "none" });
  try {
    const read = keychainRead({ value: await authReadRefreshToken() });
    authDebugLog("readPersistedRefreshToken:secure-storage:done", { hasRefreshToken: read.kind === "token" });
    if (read.kind === "token") return read;
    authDebugLog("readPersistedRefreshToken:local-storage:fallback");
    return withStoredFallback(read);
  } catch (error) {
    console.warn("Unable to read Korvane refresh token from secure desktop storage.", error);
    const read = keychainRead({ error });
    const failure = read.kind === "failed" ? read.failure : undefined;
    authDebugLog(
      "readPersistedRefreshToken:secure-storage:failed",
      { failure, message: formatErrorMessage(error) },
      "warn",
    );
    authDebugLog("readPersistedRefreshToken:return-local-storage");
    return withStoredFallback(read);
  }
}

export async function readPersistedRefreshToken(): Promise<string | null> {
  const read = await readRefreshToken();
  return read.kind === "token" ? read.token : null;
}

// "kept": stored and read back intact; "lost": not stored, or another token reads back; "unread": the read-back
// failed, so whether the keychain holds the new token is not known.
type Persisted = "kept" | "lost" | "unread";

async function verifyPersistedAuth(tokens: AuthTokens): Promise<Persisted> {
  const stored = readStoredAuth();
  if (
    !stored ||
    stored.access_token !== tokens.access_token ||
    stored.token_type !== tokens.token_type ||
    stored.expires_in !== tokens.expires_in
  ) {
    return "lost";
  }
  const read = await readRefreshToken();
  if (read.kind === "failed") return "unread";
  return read.kind === "token" && read.token === tokens.refresh_token ? "kept" : "lost";
}

async function storeAuthTokens(tokens: AuthTokens): Promise<Persisted> {
  delete restoredSessionCache[runtimeName()];
  renewalAnswer.setState((state) => ({ ...state, lost: false }));
  writeStoredAuth(tokens);
  if (isDesktopRuntime()) {
    const mark = keychainFailureMark();
    try {
      await authStoreRefreshToken(tokens.refresh_token);
    } catch (error) {
      // The read-back below decides whether the login can be kept; after the user dismissed the keychain's
      // prompt it would only ask again.
      console.warn("Unable to store Korvane refresh token in secure desktop storage.", error);
      if (keychainFailureSince(mark) === "dismissed") return "lost";
    }
  }
  return verifyPersistedAuth(tokens);
}

// True only when the tokens were stored and read back intact.
export async function persistAuthTokens(tokens: AuthTokens): Promise<boolean> {
  return (await storeAuthTokens(tokens)) === "kept";
}

export async function clearPersistedAuth(): Promise<void> {
  delete restoredSessionCache[runtimeName()];
  renewalAnswer.setState((state) => ({ ...state, lost: false }));
  removeStoredAuth();
  if (!isDesktopRuntime()) return;
  try {
    await authClearRefreshToken();
  } catch (error) {
    console.warn("Unable to clear Korvane refresh token from secure desktop storage.", error);
  }
}

async function restorePersistedAuthSessionOnce(): Promise<AuthResponse | null> {
  const started = Date.now();
  authDebugLog("restorePersistedAuthSessionOnce:read-refresh-token:start");
  const refreshToken = await readPersistedRefreshToken();
  authDebugLog("restorePersistedAuthSessionOnce:read-refresh-token:done", {
    hasRefreshToken: Boolean(refreshToken),
    durationMs: Date.now() - started,
  });
  if (!refreshToken) return null;
  try {
    const refreshStarted = Date.now();
    authDebugLog("restorePersistedAuthSessionOnce:auth-refresh:start");
    const answer: unknown = await authRefresh(refreshToken);
    if (!isAuthResponse(answer)) throw new MalformedRefreshAnswer();
    const response = answer;
    authDebugLog("restorePersistedAuthSessionOnce:auth-refresh:done", {
      userId: response.user.id,
      durationMs: Date.now() - refreshStarted,
    });
    authDebugLog("restorePersistedAuthSessionOnce:write-stored-auth:start");
    const stored = await storeAuthTokens(response.tokens);
    const persisted = stored === "kept";
    authDebugLog("restorePersistedAuthSessionOnce:write-stored-auth:done", { persisted });
    // The server has spent the token just presented: a keychain that fails to read back what it was given is
    // not cleared, and the login it gave stays.
    if (stored !== "lost") return response;
    authDebugLog("restorePersistedAuthSessionOnce:clear-stored-auth:start");
    await clearPersistedAuth();
    authDebugLog("restorePersistedAuthSessionOnce:clear-stored-auth:done");
    return null;
  } catch (error) {
    // Left in place: the next page load tries again. A lost answer is remembered; a refusal after one is told
    // to the user once.
    const failure = classifyRefreshFailure(error);
    authDebugLog("restorePersistedAuthSessionOnce:failed", { failure, message: formatErrorMessage(error) }, "warn");
    if (failure === "unread") markRefreshAnswerLost();
    if (failure === "refused") {
      const afterLostAnswer = refreshAnswerLost();
      renewalAnswer.setState({ lost: false, restoreRefused: afterLostAnswer ? "afterLostAnswer" : "refused" });
      if (afterLostAnswer) updateStoredAuth({ refresh_answer_lost: false });
    }
    return null;
  }
}

// The login restored on this page load, shared by every caller; never fails.
export function restorePersistedAuthSession(): Promise<AuthResponse | null> {
  const runtime = runtimeName();
  authDebugLog("restorePersistedAuthSession:start", { runtime });
  if (Object.hasOwn(restoredSessionCache, runtime)) {
    authDebugLog("restorePersistedAuthSession:cached-result", { restored: restoredSessionCache[runtime] !== null });
    return Promise.resolve(restoredSessionCache[runtime] as AuthResponse | null);
  }
  const pending = restoreSessionPromises.get(runtime);
  if (pending) {
    authDebugLog("restorePersistedAuthSession:await-existing-promise");
    return pending;
  }
  const server = currentBaseUrl();
  const restore = restorePersistedAuthSessionOnce()
    .then((result) => {
      // A login restored from one server is never kept for another chosen meanwhile.
      if (currentBaseUrl() === server) restoredSessionCache[runtime] = result;
      authDebugLog("restorePersistedAuthSession:resolved", { restored: result !== null });
      return result;
    })
    .finally(() => {
      restoreSessionPromises.delete(runtime);
      authDebugLog("restorePersistedAuthSession:cleanup-promise");
    });
  restoreSessionPromises.set(runtime, restore);
  return restore;
}

// Renewal: the login of a page load renewed from the kept refresh token when its access token has expired.
// A sign-out always wins: a renewal that ends after one has begun stores nothing and hands what it got to the
// sign-out, which revokes it.
export type SessionRenewal =
  | { kind: "renewed"; response: AuthResponse }
  // The login cannot be kept: no refresh token, the server refused it, or the new one did not store.
  // `answerLost`: an earlier renewal of this login was sent but its answer could not be read, so the refused
  // token is likely one that renewal had already spent.
  | { kind: "ended"; answerLost: boolean }
  // A passing fault (the network, a time-out, the server's own failure): the login stays as it is.
  | { kind: "failed"; error: unknown }
  // The keychain failed to give the kept refresh token: the login and the kept token stay as they are.
  | { kind: "keychainFailed"; failure: KeychainFailure }
  // A sign-out began meanwhile; `tokens` are what the server issued all the same, or null.
  | { kind: "abandoned"; tokens: AuthTokens | null };

// `presented`: the refresh token the renewal sent to the server, once it has.
let runningRenewal: {
  result: Promise<SessionRenewal>;
  abandon: AbortController;
  presented: string | null;
} | null = null;

function isAuthResponse(value: unknown): value is AuthResponse {
  if (typeof value !== "object" || value === null) return false;
  const { tokens, user } = value as { tokens?: Partial<AuthTokens>; user?: unknown };
  return (
    typeof user === "object" &&
    user !== null &&
    typeof tokens === "object" &&
    tokens !== null &&
    isNonEmptyText(tokens.access_token) &&
    isUsableToken(tokens.refresh_token) &&
    isNonEmptyText(tokens.token_type) &&
    typeof tokens.expires_in === "number"
  );
}

async function renewOnce(abandoned: AbortSignal, sent: (token: string) => void): Promise<SessionRenewal> {
  const read = await readRefreshToken();
  if (abandoned.aborted) return { kind: "abandoned", tokens: null };
  if (read.kind === "failed") return { kind: "keychainFailed", failure: read.failure };
  if (read.kind === "none" || read.token === "") return { kind: "ended", answerLost: false };
  const refreshToken = read.token;
  let response: AuthResponse;
  try {
    const refreshed = authRefresh(refreshToken);
    sent(refreshToken);
    const answer: unknown = await refreshed;
    // A body that does not hold a login is taken for nothing; the kept token stays.
    if (!isAuthResponse(answer)) throw new MalformedRefreshAnswer();
    response = answer;
  } catch (error) {
    const failure = classifyRefreshFailure(error);
    authDebugLog("renewPersistedAuthSession:failed", { failure, message: formatErrorMessage(error) }, "warn");
    if (abandoned.aborted) return { kind: "abandoned", tokens: null };
    if (failure === "refused") return { kind: "ended", answerLost: refreshAnswerLost() };
    if (failure === "unread") markRefreshAnswerLost();
    return { kind: "failed", error };
  }
  if (abandoned.aborted) return { kind: "abandoned", tokens: response.tokens };
  const stored = await storeAuthTokens(response.tokens);
  // Stored while the sign-out waited: it clears the store after this.
  if (abandoned.aborted) return { kind: "abandoned", tokens: response.tokens };
  // A read-back that failed leaves the keychain as it is and the renewed login in use.
  if (stored !== "lost") return { kind: "renewed", response };
  await clearPersistedAuth();
  return { kind: "ended", answerLost: false };
}

// One renewal at a time; callers while it runs share it.
export function renewPersistedAuthSession(): Promise<SessionRenewal> {
  if (runningRenewal) return runningRenewal.result;
  const abandon = new AbortController();
  // Sent after the first wait, by when this renewal is the running one.
  const result = renewOnce(abandon.signal, (token) => {
    if (runningRenewal?.abandon === abandon) runningRenewal.presented = token;
  }).finally(() => {
    if (runningRenewal?.result === result) runningRenewal = null;
  });
  runningRenewal = { result, abandon, presented: null };
  return result;
}

// For a sign-out: the running renewal, if any, stores and applies nothing more. `presented`: the refresh token
// it has sent to the server, if it has; `tokens` resolves once it has ended, with the tokens it got from the
// server (which the sign-out revokes), or null.
export type AbandonedRenewal = { presented: string | null; tokens: Promise<AuthTokens | null> };

async function tokensOf(result: Promise<SessionRenewal>): Promise<AuthTokens | null> {
  const outcome = await result;
  if (outcome.kind === "renewed") return outcome.response.tokens;
  return outcome.kind === "abandoned" ? outcome.tokens : null;
}

export function abandonRenewal(): AbandonedRenewal {
  if (!runningRenewal) return { presented: null, tokens: Promise.resolve(null) };
  const { result, abandon, presented } = runningRenewal;
  abandon.abort();
  return { presented, tokens: tokensOf(result) };
}
