import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { authStorageKey } from "../client/constants";
import { setBaseUrl } from "../client/runtime";
import { installFakeBridge, settle, type FakeBridge } from "../shell/testSupport/fakeBridge";
import { abandonRenewal, renewPersistedAuthSession, type AuthResponse } from "./authSessionStore";

const server = "http://127.0.0.1:8000";
const user = { id: "u1", email: "ada@example.com", full_name: null, role: "member", is_active: true, created_at: "t" };
const tokens = (n: number) => ({
  access_token: `kat_${n}`,
  refresh_token: `krt_${n}`,
  expires_in: 900,
  token_type: "bearer",
});
const answerWith = (n: number): AuthResponse => ({ tokens: tokens(n), user });
const storedRecord = { access_token: "kat_1", expires_in: 900, token_type: "bearer", server_origin: server };

// A desktop whose keychain holds `token`; the refresh and the keychain store answer as the test says.
type Desktop = { token: string | null; refresh: () => unknown; store?: () => unknown; read?: () => unknown };

let bridge: FakeBridge;
function desktop(keychain: Desktop): void {
  bridge = installFakeBridge((command, args) => {
    switch (command) {
      case "korvane_auth_read_refresh_token":
        return keychain.read ? keychain.read() : keychain.token;
      case "korvane_auth_store_refresh_token": {
        const stored = () => {
          keychain.token = args?.refreshToken as string;
          return null;
        };
        return keychain.store ? Promise.resolve(keychain.store()).then(stored) : stored();
      }
      case "korvane_auth_clear_refresh_token":
        keychain.token = null;
        return null;
      case "korvane_auth_refresh":
        return keychain.refresh();
      default:
        throw new Error(`unexpected ${command}`);
    }
  });
}

const commands = () => bridge.calls.map(([command]) => command);
const storedAuth = () => JSON.parse(localStorage.getItem(authStorageKey) ?? "null");

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

beforeEach(async () => {
  delete window.__KORVANE__;
  await setBaseUrl(server);
  localStorage.clear();
  localStorage.setItem(authStorageKey, JSON.stringify(storedRecord));
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  delete window.__KORVANE__;
  vi.restoreAllMocks();
});

describe("renewPersistedAuthSession", () => {
  it.each([
    ["a new login is stored", () => answerWith(2), "renewed", "krt_2", "kat_2"],
    [
      "a refused refresh token ends the login",
      () => Promise.reject({ code: "unauthorized", message: "Invalid refresh token.", status: 401 }),
      "ended",
      "krt_1",
      "kat_1",
    ],
    [
      "a 503 leaves the login as it is",
      () => Promise.reject({ code: "backend_error", message: "Service unavailable.", status: 503 }),
      "failed",
      "krt_1",
      "kat_1",
    ],
    [
      "a time-out leaves the login as it is",
      () => Promise.reject({ code: "backend_error", message: "Korvane request timed out", status: null }),
      "failed",
      "krt_1",
      "kat_1",
    ],
    [
      "an answer that holds no login leaves the login as it is",
      () => ({ tokens: {}, user }),
      "failed",
      "krt_1",
      "kat_1",
    ],
    [
      "an answer with a blank refresh token leaves the login as it is",
      () => ({ tokens: { ...tokens(2), refresh_token: " " }, user }),
      "failed",
      "krt_1",
      "kat_1",
    ],
  ])("%s", async (_name, refresh, kind, keychainAfter, accessAfter) => {
    const keychain: Desktop = { token: "krt_1", refresh };
    desktop(keychain);
    expect((await renewPersistedAuthSession()).kind).toBe(kind);
    expect(bridge.calls).toContainEqual(["korvane_auth_refresh", { refreshToken: "krt_1" }]);
    expect([keychain.token, storedAuth().access_token]).toEqual([keychainAfter, accessAfter]);
  });

  it("ends the login without asking the server when no refresh token is kept", async () => {
    desktop({ token: null, refresh: () => answerWith(2) });
    localStorage.clear();
    expect(await renewPersistedAuthSession()).toEqual({ kind: "ended", answerLost: false });
    expect(commands()).not.toContain("korvane_auth_refresh");
  });

  it("a keychain read that fails ends nothing and clears nothing", async () => {
    const locked = { code: "backend_error", message: "Failed to read refresh token: IsLocked", status: null };
    const keychain: Desktop = { token: "krt_1", refresh: () => answerWith(2), read: () => Promise.reject(locked) };
    desktop(keychain);
    expect(await renewPersistedAuthSession()).toEqual({ kind: "keychainFailed", failure: "refused" });
    expect(commands()).toEqual(["korvane_auth_read_refresh_token"]);
    expect([keychain.token, storedAuth()]).toEqual(["krt_1", storedRecord]);
  });

  it("a renewal whose read-back fails keeps the new login and clears nothing", async () => {
    const keychain: Desktop = { token: "krt_1", refresh: () => answerWith(2) };
    desktop(keychain);
    keychain.store = () => {
      keychain.read = () => Promise.reject({ code: "backend_error", message: "Failed to read refresh token: x" });
    };
    expect(await renewPersistedAuthSession()).toEqual({ kind: "renewed", response: answerWith(2) });
    expect(commands()).not.toContain("korvane_auth_clear_refresh_token");
    expect([keychain.token, storedAuth().access_token]).toEqual(["krt_2", "kat_2"]);
  });

  it("is shared by callers while it runs", async () => {
    const answer = deferred<AuthResponse>();
    desktop({ token: "krt_1", refresh: () => answer.promise });
    const renewals = [renewPersistedAuthSession(), renewPersistedAuthSession()];
    await settle();
    answer.resolve(answerWith(2));
    expect((await Promise.all(renewals)).map((renewal) => renewal.kind)).toEqual(["renewed", "renewed"]);
    expect(commands().filter((command) => command === "korvane_auth_refresh")).toHaveLength(1);
  });
});

describe("abandonRenewal", () => {
  it("a sign-out while the refresh is answered: nothing is stored, and the sign-out gets the new tokens", async () => {
    const answer = deferred<AuthResponse>();
    const keychain: Desktop = { token: "krt_1", refresh: () => answer.promise };
    desktop(keychain);
    const renewal = renewPersistedAuthSession();
    await settle();
    const abandoned = abandonRenewal();
    expect(abandoned.presented).toBe("krt_1");
    answer.resolve(answerWith(2));
    expect(await abandoned.tokens).toEqual(tokens(2));
    expect(await renewal).toEqual({ kind: "abandoned", tokens: tokens(2) });
    expect(commands()).not.toContain("korvane_auth_store_refresh_token");
    expect([keychain.token, storedAuth()]).toEqual(["krt_1", storedRecord]);
  });

  it("a sign-out while the new login is being stored: it waits for the store, which it then undoes itself", async () => {
    const stored = deferred<void>();
    const keychain: Desktop = { token: "krt_1", refresh: () => answerWith(2), store: () => stored.promise };
    desktop(keychain);
    const renewal = renewPersistedAuthSession();
    await vi.waitFor(() => expect(commands()).toContain("korvane_auth_store_refresh_token"));
    let done = false;
    const abandoned = abandonRenewal().tokens.then((got) => {
      done = true;
      return got;
    });
    await settle();
    expect(done).toBe(false);
    stored.resolve();
    expect(await abandoned).toEqual(tokens(2));
    expect((await renewal).kind).toBe("abandoned");
  });

  it("a refresh that fails gives the sign-out nothing to revoke", async () => {
    const answer = deferred<void>();
    const refresh = () =>
      answer.promise.then(() => Promise.reject({ code: "backend_error", message: "Down.", status: 503 }));
    desktop({ token: "krt_1", refresh });
    const renewal = renewPersistedAuthSession();
    await settle();
    const abandoned = abandonRenewal();
    answer.resolve();
    expect(await abandoned.tokens).toBeNull();
    expect((await renewal).kind).toBe("abandoned");
  });

  it("a sign-out while the kept token is read: nothing was presented, and nothing is sent", async () => {
    const read = deferred<string>();
    desktop({ token: "krt_1", refresh: () => answerWith(2), read: () => read.promise });
    const renewal = renewPersistedAuthSession();
    await settle();
    const abandoned = abandonRenewal();
    expect(abandoned.presented).toBeNull();
    read.resolve("krt_1");
    expect(await abandoned.tokens).toBeNull();
    expect((await renewal).kind).toBe("abandoned");
    expect(commands()).toEqual(["korvane_auth_read_refresh_token"]);
  });

  it("without a running renewal there is nothing to wait for", async () => {
    desktop({ token: "krt_1", refresh: () => answerWith(2) });
    const abandoned = abandonRenewal();
    expect(abandoned.presented).toBeNull();
    expect(await abandoned.tokens).toBeNull();
    expect(bridge.calls).toEqual([]);
  });
});
