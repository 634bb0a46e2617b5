import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { authStorageKey } from "../client/constants";
import { pageEvents } from "../client/events";
import { setBaseUrl } from "../client/runtime";
import { restoredSessionCache } from "../client/sessionCache";
import { installFakeBridge, settle, type FakeBridge } from "../shell/testSupport/fakeBridge";
import { stubFetch } from "../test/fetchStub";
import { extractJsonErrorText, formatAuthError, normalizeRegistrationDomains, safeRedirectPath } from "./authErrors";
import {
  clearPersistedAuth,
  persistAuthTokens,
  readPersistedRefreshToken,
  readStoredAuth,
  restorePersistedAuthSession,
  withSecureStorageTimeout,
  type AuthResponse,
} from "./authSessionStore";

const server = "http://127.0.0.1:8000";
const user = { id: "u1", email: "ada@example.com", full_name: null, role: "member", is_active: true, created_at: "t" };
const tokens = (n: number) => ({
  access_token: `kat_${n}`,
  refresh_token: `krt_${n}`,
  expires_in: 900,
  token_type: "bearer",
});
const answerWith = (n: number): AuthResponse => ({ tokens: tokens(n), user });

let logged: unknown[][];

beforeEach(async () => {
  delete window.__KORVANE__;
  await setBaseUrl(server);
  localStorage.clear();
  for (const key of Object.keys(restoredSessionCache)) delete restoredSessionCache[key];
  logged = [];
  for (const level of ["info", "warn"] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void logged.push(args));
  }
});

afterEach(() => {
  delete window.__KORVANE__;
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function storeRecord(record: Record<string, unknown>) {
  localStorage.setItem(authStorageKey, JSON.stringify(record));
}

function commandsOf(bridge: FakeBridge): string[] {
  return bridge.calls.map(([command]) => command);
}

// A desktop keychain that keeps what is stored; each step may be replaced by a test.
type Keychain = {
  token: string | null;
  store?: () => unknown;
  read?: () => unknown;
  refresh?: (token: string) => unknown;
};

function desktop(keychain: Keychain): FakeBridge {
  return installFakeBridge((command, args) => {
    switch (command) {
      case "korvane_auth_read_refresh_token":
        return keychain.read ? keychain.read() : keychain.token;
      case "korvane_auth_store_refresh_token":
        if (keychain.store) return keychain.store();
        keychain.token = args?.refreshToken as string;
        return null;
      case "korvane_auth_clear_refresh_token":
        keychain.token = null;
        return null;
      case "korvane_auth_refresh":
        return keychain.refresh ? keychain.refresh(args?.refreshToken as string) : answerWith(2);
      default:
        return null;
    }
  });
}

describe("restorePersistedAuthSession", () => {
  it("exchanges the keychain token, keeps the new one and the record without it", async () => {
    const keychain: Keychain = { token: "krt_1" };
    const bridge = desktop(keychain);
    expect(await restorePersistedAuthSession()).toEqual(answerWith(2));
    expect(bridge.calls).toContainEqual(["korvane_auth_refresh", { refreshToken: "krt_1" }]);
    expect(keychain.token).toBe("krt_2");
    expect(JSON.parse(localStorage.getItem(authStorageKey)!)).toEqual({
      access_token: "kat_2",
      expires_in: 900,
      token_type: "bearer",
      server_origin: server,
    });
    // Tokens are never written to the console.
    expect(JSON.stringify(logged)).not.toMatch(/krt_|kat_/);
  });

  it("runs one refresh for overlapping callers and answers later ones from the cache", async () => {
    let release: (value: AuthResponse) => void = () => {};
    const keychain: Keychain = { token: "krt_1", refresh: () => new Promise((resolve) => (release = resolve)) };
    const bridge = desktop(keychain);
    const first = restorePersistedAuthSession();
    const second = restorePersistedAuthSession();
    await settle();
    release(answerWith(2));
    expect(await first).toEqual(answerWith(2));
    expect(await second).toEqual(answerWith(2));
    expect(commandsOf(bridge).filter((c) => c === "korvane_auth_refresh")).toHaveLength(1);

    const before = bridge.calls.length;
    expect(await restorePersistedAuthSession()).toEqual(answerWith(2));
    expect(bridge.calls.length).toBe(before);

    // Persisting, clearing or switching servers drops the cached restore.
    for (const invalidate of [
      () => persistAuthTokens(tokens(3)),
      () => clearPersistedAuth(),
      () => setBaseUrl("http://127.0.0.1:8001").then(() => setBaseUrl(server)),
    ]) {
      keychain.token = "krt_1";
      keychain.refresh = () => answerWith(2);
      await invalidate();
      keychain.token = "krt_1";
      const refreshes = commandsOf(bridge).filter((c) => c === "korvane_auth_refresh").length;
      await restorePersistedAuthSession();
      expect(commandsOf(bridge).filter((c) => c === "korvane_auth_refresh").length).toBe(refreshes + 1);
    }
  });

  it("does not keep a restore that finishes after the server changed", async () => {
    let release: (value: AuthResponse) => void = () => {};
    const keychain: Keychain = { token: "krt_1", refresh: () => new Promise((resolve) => (release = resolve)) };
    const bridge = desktop(keychain);
    const pending = restorePersistedAuthSession();
    await settle();
    await setBaseUrl("http://127.0.0.1:8001");
    release(answerWith(2));
    await pending;
    keychain.token = null;
    expect(await restorePersistedAuthSession()).toBeNull();
    expect(commandsOf(bridge).filter((c) => c === "korvane_auth_read_refresh_token").length).toBeGreaterThan(2);
  });

  it("caches nothing to restore as null, without asking the server", async () => {
    const bridge = desktop({ token: null });
    expect(await restorePersistedAuthSession()).toBeNull();
    expect(await restorePersistedAuthSession()).toBeNull();
    expect(commandsOf(bridge)).toEqual(["korvane_auth_read_refresh_token"]);
  });

  it("falls back to the stored record when the keychain does not answer in time", async () => {
    vi.useFakeTimers();
    storeRecord({ ...tokens(1), server_origin: server });
    let reads = 0;
    const keychain: Keychain = {
      token: null,
      read: () => (++reads === 1 ? new Promise(() => {}) : keychain.token),
    };
    const bridge = desktop(keychain);
    const restore = restorePersistedAuthSession();
    await vi.advanceTimersByTimeAsync(3000);
    expect(await restore).toEqual(answerWith(2));
    expect(bridge.calls).toContainEqual(["korvane_auth_refresh", { refreshToken: "krt_1" }]);
    expect(logged).toContainEqual([
      "Unable to read Korvane refresh token from secure desktop storage.",
      expect.any(Error),
    ]);
  });

  it("clears everything when the new tokens do not read back", async () => {
    // The store fails and the older token is still in the keychain.
    const keychain: Keychain = { token: "krt_1", store: () => Promise.reject(new Error("denied")) };
    const bridge = desktop(keychain);
    expect(await restorePersistedAuthSession()).toBeNull();
    expect(commandsOf(bridge).at(-1)).toBe("korvane_auth_clear_refresh_token");
    expect(keychain.token).toBeNull();
    expect(localStorage.getItem(authStorageKey)).toBeNull();
  });

  it("leaves the stored login in place when the refresh fails, for the next page load", async () => {
    const keychain: Keychain = {
      token: "krt_1",
      refresh: () => Promise.reject({ code: "unauthorized", message: "Refresh token was revoked.", status: 401 }),
    };
    storeRecord({ ...tokens(1), refresh_token: undefined, server_origin: server });
    const bridge = desktop(keychain);
    expect(await restorePersistedAuthSession()).toBeNull();
    expect(commandsOf(bridge)).not.toContain("korvane_auth_clear_refresh_token");
    expect(keychain.token).toBe("krt_1");
    expect(readStoredAuth()?.access_token).toBe("kat_1");
  });

  it("in the browser keeps the refresh token in the record, and offers it only to its own server", async () => {
    const { requests } = stubFetch((request) =>
      request.url.endsWith("/auth/refresh") ? { body: JSON.stringify(answerWith(2)) } : { status: 404 },
    );
    storeRecord({ ...tokens(1), server_origin: "http://other.example" });
    expect(await restorePersistedAuthSession()).toBeNull();
    expect(requests).toHaveLength(0);

    delete restoredSessionCache.web;
    storeRecord({ ...tokens(1), server_origin: server });
    expect(await restorePersistedAuthSession()).toEqual(answerWith(2));
    expect(requests.map((r) => [r.url, r.body])).toEqual([[`${server}/v1/auth/refresh`, '{"refresh_token":"krt_1"}']]);
    expect(readStoredAuth()).toEqual({ ...tokens(2), server_origin: server });
  });
});

describe("stored auth record", () => {
  it.each([
    ["missing", null],
    ["not JSON", "{"],
    ["without an access token", JSON.stringify({ ...tokens(1), access_token: "" })],
    ["without a token type", JSON.stringify({ ...tokens(1), token_type: undefined })],
    ["with a text lifetime", JSON.stringify({ ...tokens(1), expires_in: "900" })],
    ["a JSON text", '"kat_1"'],
  ])("counts as absent when %s", (_, text) => {
    if (text !== null) localStorage.setItem(authStorageKey, text);
    expect(readStoredAuth()).toBeNull();
  });

  it("persists only when the tokens read back exactly", async () => {
    desktop({ token: null });
    expect(await persistAuthTokens(tokens(1))).toBe(true);
    expect(await readPersistedRefreshToken()).toBe("krt_1");

    // The keychain keeps failing: only warnings, and the read-back says no.
    desktop({
      token: null,
      store: () => Promise.reject(new Error("denied")),
      read: () => Promise.reject(new Error("locked")),
    });
    expect(await persistAuthTokens(tokens(2))).toBe(false);
    expect(logged).toContainEqual([
      "Unable to store Korvane refresh token in secure desktop storage.",
      expect.any(Error),
    ]);
  });

  it("does not read back a store whose keychain prompt the user dismissed, which would only ask again", async () => {
    const bridge = desktop({
      token: "krt_0",
      store: () => Promise.reject(new Error("Failed to store refresh token: the system keychain was not unlocked")),
    });
    expect(await persistAuthTokens(tokens(1))).toBe(false);
    expect(commandsOf(bridge)).toEqual(["korvane_auth_store_refresh_token"]);
  });

  it("gives up on the keychain after 3 seconds with a text naming the action", async () => {
    vi.useFakeTimers();
    const never = new Promise<string>(() => {});
    for (const action of ["store refresh token", "read refresh token", "clear refresh token"]) {
      const waited = withSecureStorageTimeout(never, action);
      const outcome = waited.catch((error: Error) => error.message);
      await vi.advanceTimersByTimeAsync(2999);
      let settled = false;
      void outcome.then(() => (settled = true));
      await settle();
      expect(settled).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(await outcome).toBe(`Timed out trying to ${action} in secure desktop storage.`);
    }
  });

  it("holds the time-out while the keychain's own prompt waits for the user: a store answered late still persists", async () => {
    vi.useFakeTimers();
    let answerStore = () => {};
    const keychain: Keychain = {
      token: null,
      store: () =>
        new Promise((resolve) => {
          answerStore = () => {
            keychain.token = "krt_1";
            resolve(null);
          };
        }),
    };
    const bridge = desktop(keychain);
    const persisted = persistAuthTokens(tokens(1));
    await vi.advanceTimersByTimeAsync(500);
    bridge.emit(pageEvents.keychainPrompt.name, { waiting: true });
    // The user takes a while to choose the new keyring's password.
    await vi.advanceTimersByTimeAsync(10_000);
    bridge.emit(pageEvents.keychainPrompt.name, { waiting: false });
    answerStore();
    expect(await persisted).toBe(true);
    expect(commandsOf(bridge)).toEqual(["korvane_auth_store_refresh_token", "korvane_auth_read_refresh_token"]);
  });

  it("starts the time-out afresh once the prompt is over, for a keychain that then does not answer", async () => {
    vi.useFakeTimers();
    const bridge = installFakeBridge();
    const outcome = withSecureStorageTimeout(new Promise(() => {}), "read refresh token").catch(
      (error: Error) => error.message,
    );
    let settled = false;
    void outcome.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(2000);
    bridge.emit(pageEvents.keychainPrompt.name, { waiting: true });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(settled).toBe(false);
    bridge.emit(pageEvents.keychainPrompt.name, { waiting: false });
    await vi.advanceTimersByTimeAsync(2999);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe("Timed out trying to read refresh token in secure desktop storage.");
  });

  it("clears the record and the keychain, and a keychain failure only warns", async () => {
    storeRecord({ ...tokens(1), server_origin: server });
    desktop({ token: "krt_1" }).setHandler(() => {
      throw new Error("keychain gone");
    });
    await expect(clearPersistedAuth()).resolves.toBeUndefined();
    expect(localStorage.getItem(authStorageKey)).toBeNull();
    expect(logged).toContainEqual([
      "Unable to clear Korvane refresh token from secure desktop storage.",
      expect.any(Error),
    ]);
  });
});

describe("error texts", () => {
  const fallback = "Unable to log in. Please try again.";
  const signInUrl = "http://127.0.0.1:8000/v1/auth/login";
  const sentUnanswered = `Korvane request failed: error sending request for url (${signInUrl}): the request was sent, but the connection ended before an answer: Empty reply from server`;
  it.each<[string, unknown, string]>([
    ["a browser fetch failure", new TypeError("Failed to fetch"), "Server could not be reached"],
    [
      "a Firefox network error",
      new TypeError("NetworkError when attempting to fetch resource."),
      "Server could not be reached",
    ],
    [
      "a desktop request that never reached the server",
      {
        code: "backend_error",
        message: `Korvane request failed: error sending request for url (${signInUrl}): refused`,
      },
      "Server could not be reached",
    ],
    [
      "a desktop request the server had, whose answer never came, as a server error",
      { code: "backend_error", message: sentUnanswered, status: null },
      `Server Error: ${sentUnanswered}`,
    ],
    [
      "refused credentials",
      { code: "unauthorized", message: "Invalid email or password", status: 401 },
      "Invalid email or password.",
    ],
    [
      "the detail of a JSON message",
      { code: "validation_failed", message: '{"detail":" Password too short "}', status: 422 },
      "Password too short",
    ],
    [
      "the message of a JSON body after text",
      'Request failed: {"detail":" ","message":"Invite expired"}',
      "Invite expired",
    ],
    ["a JSON body without text", '{"errors":[1]}', fallback],
    ["a JSON list", "[1, 2]", fallback],
    ["blank text", "   ", fallback],
    [
      "a server error",
      { code: "backend_error", message: "Korvane request timed out" },
      "Server Error: Korvane request timed out",
    ],
    [
      "the server's own sentence",
      { code: "validation_failed", message: "Password must be at least 8 characters." },
      "validation_failed: Password must be at least 8 characters.",
    ],
  ])("formatAuthError shows %s", (_, error, shown) => {
    expect(formatAuthError(error, fallback)).toBe(shown);
  });

  it("reads error text out of JSON only where there is some", () => {
    expect(extractJsonErrorText('{"message":"x"}')).toBe("x");
    expect(extractJsonErrorText("no json here")).toBeNull();
    expect(extractJsonErrorText("{broken")).toBeNull();
  });
});

describe("form rules", () => {
  it("normalizes the allowed domains", () => {
    expect(normalizeRegistrationDomains([" Example.COM ", "", "example.com", "x.io", "  ", "X.IO", 7])).toEqual([
      "example.com",
      "x.io",
    ]);
  });

  it.each<[string | null, string | null]>([
    ["/admin", "/admin"],
    ["/files?path=a%2Fb", "/files?path=a%2Fb"],
    ["//evil.example/x", null],
    ["/\\evil.example", null],
    ["https://evil.example", null],
    ["admin", null],
    ["", null],
    [null, null],
  ])("follows the redirect %s only into the app", (redirect, followed) => {
    expect(safeRedirectPath(redirect)).toBe(followed);
  });
});
