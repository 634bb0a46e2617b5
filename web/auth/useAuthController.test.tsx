import { act, renderHook, waitFor } from "@testing-library/react";
import { useEffect, useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { authStorageKey, baseUrlStorageKey } from "../client/constants";
import { invokeCommand } from "../client/invoke";
import { setBaseUrl } from "../client/runtime";
import { restoredSessionCache } from "../client/sessionCache";
import { renewAccessToken } from "../client/tokenRenewal";
import { formatErrorMessage } from "../shared/errorMessage";
import { onLoginEnd } from "../shared/session";
import { resetStores } from "../shared/store";
import { installFakeBridge, settle, type FakeBridge } from "../shell/testSupport/fakeBridge";
import { renewPersistedAuthSession, type AuthResponse } from "./authSessionStore";
import type { LiveChannelOpeners } from "./liveChannelsStore";
import { answerLostMessage, savedSignInEndedMessage } from "./refreshFailure";
import { sessionExpiredMessage, useAuthController, type AuthControllerOptions } from "./useAuthController";
import { useLiveChannels } from "./useLiveChannels";

const server = "http://127.0.0.1:8000";
const user = { id: "u1", email: "ada@example.com", full_name: "Ada", role: "admin", is_active: true, created_at: "t" };
const signedIn = (n: number): AuthResponse => ({
  tokens: { access_token: `kat_${n}`, refresh_token: `krt_${n}`, expires_in: 900, token_type: "bearer" },
  user,
});
const rules = {
  registrationEnabled: true,
  allowedRegistrationDomains: [" Korvane.Local ", "korvane.local", "x.io"],
  knowledgeEventsEnabled: true,
};

type Script = Record<string, (args: Record<string, unknown> | undefined) => unknown>;

let bridge: FakeBridge;
let keychain: string | null;
let script: Script;

function defaultScript(): Script {
  return {
    korvane_set_base_url: () => null,
    korvane_health: () => ({ ok: true, status: "ok", baseUrl: `${server}/v1`, root: "" }),
    korvane_auth_config: () => rules,
    korvane_auth_read_refresh_token: () => keychain,
    korvane_auth_store_refresh_token: (args) => {
      keychain = args?.refreshToken as string;
      return null;
    },
    korvane_auth_clear_refresh_token: () => {
      keychain = null;
      return null;
    },
    korvane_auth_refresh: () => signedIn(2),
    korvane_auth_login: () => signedIn(1),
    korvane_auth_register: () => signedIn(3),
    korvane_auth_logout: () => null,
  };
}

beforeEach(async () => {
  delete window.__KORVANE__;
  await setBaseUrl(server);
  localStorage.clear();
  for (const key of Object.keys(restoredSessionCache)) delete restoredSessionCache[key];
  keychain = null;
  script = defaultScript();
  bridge = installFakeBridge((command, args) => {
    const step = script[command];
    if (!step) throw new Error(`unscripted ${command}`);
    return step(args);
  });
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  bridge.remove();
  vi.restoreAllMocks();
});

function options(overrides: Partial<AuthControllerOptions> = {}): AuthControllerOptions {
  return {
    navigate: vi.fn(),
    locationSearch: "",
    isRegisterRoute: false,
    setBusy: vi.fn(),
    setAppError: vi.fn(),
    onSessionCleared: vi.fn(),
    onBaseUrlEditing: vi.fn(),
    ...overrides,
  };
}

function commands(): string[] {
  return bridge.calls.map(([command]) => command);
}

// The controller as the page runs it: beside the channels of a signed-in session.
function useSignedInPage(props: AuthControllerOptions, openers: LiveChannelOpeners) {
  useLiveChannels(openers);
  return useAuthController(props);
}

async function startWithStoredServer(props = options(), openers: LiveChannelOpeners = {}) {
  localStorage.setItem(baseUrlStorageKey, server);
  const hook = renderHook((p: AuthControllerOptions) => useSignedInPage(p, openers), { initialProps: props });
  await waitFor(() => expect(hook.result.current.authScreenStep).not.toBe("checking_session"));
  await waitFor(() => expect(hook.result.current.authConfigReady).toBe(true));
  return hook;
}

const submitEvent = () => ({ preventDefault: vi.fn() }) as never;

describe("start-up", () => {
  it.each([
    ["no saved session", null, true],
    ["a saved session", "krt_1", false],
  ])("with a stored server and %s, logs whether a session was restored", async (_name, saved, noneLogged) => {
    keychain = saved;
    await startWithStoredServer();
    const steps = vi
      .mocked(console.info)
      .mock.calls.map(([line]) => String(line).replace(/^\[auth-controller [^\]]+\] /, ""));
    expect(steps).toContain("initializeAuthRuntime:restoreSession:done");
    expect(steps.includes("initializeAuthRuntime:no-session-restored")).toBe(noneLogged);
  });

  it("without a stored server shows the connect form at once and sends nothing", async () => {
    const props = options();
    const { result } = renderHook(() => useAuthController(props));
    expect(result.current.authScreenStep).toBe("connect");
    await settle();
    expect(result.current.authReady).toBe(true);
    expect(bridge.calls).toEqual([]);
    expect(props.onSessionCleared).toHaveBeenCalled();
  });

  it("switches to the stored server, probes it, loads its rules and restores the session", async () => {
    keychain = "krt_1";
    localStorage.setItem(baseUrlStorageKey, server);
    const { result } = renderHook(() => useAuthController(options()));
    expect(result.current.authScreenStep).toBe("checking_session");
    expect(result.current.korvaneUrlInput).toBe(server);
    await waitFor(() => expect(result.current.authScreenStep).toBe("signin"));
    expect(commands().slice(0, 3)).toEqual(["korvane_set_base_url", "korvane_health", "korvane_auth_config"]);
    expect(bridge.calls).toContainEqual(["korvane_auth_refresh", { refreshToken: "krt_1" }]);
    expect(result.current.isLoggedIn).toBe(true);
    expect(result.current.accessToken).toBe("kat_2");
    expect(result.current.configuredBaseUrl).toBe(server);
    expect(result.current.authReady).toBe(true);
    expect(result.current.health?.ok).toBe(true);
    await waitFor(() => expect(result.current.allowedDomainsLabel).toBe("korvane.local, x.io"));
    expect(result.current.currentUserName).toBe("Ada");
    expect(result.current.currentUserRole).toBe("admin");
  });

  it.each<[string, Partial<Script>, string]>([
    [
      "the health probe",
      {
        korvane_health: () =>
          Promise.reject({
            code: "backend_error",
            message: "Korvane health check failed: error sending request for url (x)",
          }),
      },
      "Server could not be reached",
    ],
    [
      "the server switch",
      {
        korvane_set_base_url: () =>
          Promise.reject({ code: "backend_error", message: "Korvane URL must include a host" }),
      },
      "Server Error: Korvane URL must include a host",
    ],
    [
      "the sign-up rules",
      {
        korvane_auth_config: () =>
          Promise.reject({ code: "backend_error", message: "Korvane returned invalid auth JSON" }),
      },
      "Server Error: Korvane returned invalid auth JSON",
    ],
  ])("forgets a stored server whose %s fails", async (_, failing, shown) => {
    Object.assign(script, failing);
    const props = options();
    localStorage.setItem(baseUrlStorageKey, server);
    const { result } = renderHook(() => useAuthController(props));
    await waitFor(() => expect(result.current.authScreenStep).toBe("connect"));
    expect(result.current.korvaneUrlError).toBe(shown);
    expect(result.current.configuredBaseUrl).toBeNull();
    expect(result.current.authReady).toBe(true);
    expect(localStorage.getItem(baseUrlStorageKey)).toBeNull();
  });

  // What the console may see of a login: who it is, never the address or a token.
  it("logs the restored user's id, and no e-mail address or token", async () => {
    keychain = "krt_1";
    const { result } = await startWithStoredServer();
    expect(result.current.isLoggedIn).toBe(true);
    const lines = [...vi.mocked(console.info).mock.calls, ...vi.mocked(console.warn).mock.calls].map((call) =>
      JSON.stringify(call),
    );
    expect(lines.find((line) => line.includes("restoreSession:restored"))).toContain('"userId":"u1"');
    expect(lines.filter((line) => /ada@example\.com|krt_|kat_/.test(line))).toEqual([]);
  });

  // The kept token is refused at start (its login ended elsewhere, or an answer that rotated it never came).
  it.each([
    [
      "an answer that did not read",
      { code: "backend_error", message: "Korvane returned invalid auth JSON", status: null },
      "",
      "krt_1",
    ],
    [
      "a refusal",
      { code: "unauthorized", message: "Refresh token was revoked.", status: 401 },
      savedSignInEndedMessage,
      "krt_1",
    ],
  ])(
    "a restore that meets %s shows the sign-in form, saying so when the token was refused, and keeps the token",
    async (_name, fault, shown, kept) => {
      keychain = "krt_1";
      script.korvane_auth_refresh = () => Promise.reject(fault);
      const { result } = await startWithStoredServer();
      await waitFor(() => expect(result.current.authScreenStep).toBe("signin"));
      expect(result.current.isLoggedIn).toBe(false);
      expect(result.current.loginError).toBe(shown);
      expect(keychain).toBe(kept);
    },
  );

  it("a restore answered with a blank refresh token takes nothing and keeps the kept one", async () => {
    keychain = "krt_1";
    script.korvane_auth_refresh = () => ({ ...signedIn(2), tokens: { ...signedIn(2).tokens, refresh_token: " " } });
    const { result } = await startWithStoredServer();
    await waitFor(() => expect(result.current.authScreenStep).toBe("signin"));
    expect(result.current.isLoggedIn).toBe(false);
    expect(commands()).not.toContain("korvane_auth_store_refresh_token");
    expect(keychain).toBe("krt_1");
  });

  it("shows the sign-in screen when nothing is restored", async () => {
    const { result } = await startWithStoredServer();
    expect(result.current.authScreenStep).toBe("signin");
    expect(result.current.isLoggedIn).toBe(false);
    expect(commands()).not.toContain("korvane_auth_refresh");
  });
});

// One page load's restore fails as the row says; the next page load's restore presents the same kept token, which
// the server refuses (it had spent it, if it got the first one). Only a lost answer explains the refusal.
describe("a restore refused after an earlier restore failed", () => {
  it.each([
    [
      "its answer was lost",
      { code: "backend_error", message: "Korvane request timed out", status: null },
      answerLostMessage,
    ],
    ["the server answered 503", { code: "backend_error", message: "Down.", status: 503 }, savedSignInEndedMessage],
  ])("when %s", async (_name, firstFailure, told) => {
    keychain = "krt_1";
    const record = { access_token: "kat_1", expires_in: 900, token_type: "bearer", server_origin: server };
    localStorage.setItem(authStorageKey, JSON.stringify(record));
    script.korvane_auth_refresh = () => Promise.reject(firstFailure);
    const first = await startWithStoredServer();
    expect(first.result.current.loginError).toBe("");
    first.unmount();

    // A new page load: nothing of the first one is remembered but what it stored.
    resetStores();
    for (const key of Object.keys(restoredSessionCache)) delete restoredSessionCache[key];
    script.korvane_auth_refresh = () =>
      Promise.reject({ code: "unauthorized", message: "Refresh token was already used.", status: 401 });
    const second = await startWithStoredServer();
    await waitFor(() => expect(second.result.current.authScreenStep).toBe("signin"));
    expect(second.result.current.isLoggedIn).toBe(false);
    expect(second.result.current.loginError).toBe(told);
  });
});

describe("connect form", () => {
  it("refuses an address that is not a server origin, with the check's own text", async () => {
    const { result } = renderHook(() => useAuthController(options()));
    await settle();
    act(() => result.current.setKorvaneUrlInput("https://work.example/api"));
    await act(() => result.current.submitKorvaneUrl(submitEvent()));
    expect(result.current.korvaneUrlError).toBe("Enter the base URL only, without a path, query, or hash.");
    expect(bridge.calls).toEqual([]);
  });

  it("connects, shows the check while it runs, and stores the address", async () => {
    const props = options();
    const { result } = renderHook(() => useAuthController(props));
    await settle();
    act(() => result.current.setKorvaneUrlInput("  HTTP://127.0.0.1:8000/ "));
    let done: Promise<void> = Promise.resolve();
    act(() => void (done = result.current.submitKorvaneUrl(submitEvent())));
    expect(result.current.authScreenStep).toBe("checking_session");
    expect(result.current.authReady).toBe(false);
    expect(props.setBusy).toHaveBeenLastCalledWith(true);
    await act(() => done);
    expect(result.current.authScreenStep).toBe("signin");
    expect(result.current.configuredBaseUrl).toBe(server);
    expect(result.current.korvaneUrlInput).toBe(server);
    expect(localStorage.getItem(baseUrlStorageKey)).toBe(server);
    expect(props.setBusy).toHaveBeenLastCalledWith(false);
  });

  it("goes back to the form, keeping the stored address", async () => {
    const props = options();
    const { result } = await startWithStoredServer(props);
    act(() => result.current.editKorvaneUrl());
    expect(result.current.authScreenStep).toBe("connect");
    expect(result.current.configuredBaseUrl).toBeNull();
    expect(props.onBaseUrlEditing).toHaveBeenCalled();
    expect(localStorage.getItem(baseUrlStorageKey)).toBe(server);
  });
});

describe("sign-in", () => {
  async function signIn(hook: Awaited<ReturnType<typeof startWithStoredServer>>, email: string, password: string) {
    act(() => {
      hook.result.current.setLoginEmail(email);
      hook.result.current.setLoginPassword(password);
    });
    await act(() => hook.result.current.submitLogin(submitEvent()));
  }

  it("sends the trimmed fields, keeps the tokens and clears the password", async () => {
    const hook = await startWithStoredServer();
    await signIn(hook, " Ada@Example.com ", "  demo-password ");
    expect(bridge.calls).toContainEqual([
      "korvane_auth_login",
      { email: "Ada@Example.com", password: "demo-password" },
    ]);
    expect(hook.result.current.isLoggedIn).toBe(true);
    expect(hook.result.current.loginPassword).toBe("");
    expect(keychain).toBe("krt_1");
    expect(JSON.parse(localStorage.getItem(authStorageKey)!).access_token).toBe("kat_1");
  });

  // The signed-in layout and its window size follow the login: while the keychain's prompt waits, the sign-in
  // screen stays, busy.
  it("holds the login only once the keychain has stored it", async () => {
    const hook = await startWithStoredServer();
    let answerStore = () => {};
    script.korvane_auth_store_refresh_token = (args) =>
      new Promise((resolve) => {
        answerStore = () => {
          keychain = args?.refreshToken as string;
          resolve(null);
        };
      });
    act(() => {
      hook.result.current.setLoginEmail("ada@example.com");
      hook.result.current.setLoginPassword("demo-password");
    });
    let submitted: Promise<void> = Promise.resolve();
    act(() => {
      submitted = hook.result.current.submitLogin(submitEvent());
    });
    await waitFor(() => expect(commands()).toContain("korvane_auth_store_refresh_token"));
    expect(hook.result.current.isLoggedIn).toBe(false);
    await act(async () => {
      answerStore();
      await submitted;
    });
    expect(hook.result.current.isLoggedIn).toBe(true);
  });

  it("asks for both fields before sending anything", async () => {
    const hook = await startWithStoredServer();
    await signIn(hook, "ada@example.com", "   ");
    expect(hook.result.current.loginError).toBe("Enter email and password.");
    expect(commands()).not.toContain("korvane_auth_login");
  });

  it.each<[string, unknown, string]>([
    [
      "refused credentials",
      { code: "unauthorized", message: "Invalid email or password", status: 401 },
      "Invalid email or password.",
    ],
    [
      "an unreachable server",
      { code: "backend_error", message: "Korvane request failed: error sending request for url (x)" },
      "Server could not be reached",
    ],
    ["a JSON body without text", { message: '{"errors":{}}' }, "Unable to log in. Please try again."],
  ])("shows %s", async (_, refusal, shown) => {
    script.korvane_auth_login = () => Promise.reject(refusal);
    const hook = await startWithStoredServer();
    await signIn(hook, "ada@example.com", "wrong");
    expect(hook.result.current.loginError).toBe(shown);
    expect(hook.result.current.isLoggedIn).toBe(false);
  });

  it("stays signed out when the keychain keeps an older token", async () => {
    keychain = "krt_old";
    script.korvane_auth_refresh = () => Promise.reject({ code: "unauthorized", message: "Refresh token was revoked." });
    script.korvane_auth_store_refresh_token = () =>
      Promise.reject({ code: "backend_error", message: "Failed to store refresh token: denied" });
    const props = options();
    const hook = await startWithStoredServer(props);
    await signIn(hook, "ada@example.com", "demo-password");
    expect(hook.result.current.loginError).toBe(
      "The system keychain refused access, so Korvane cannot keep you signed in.\n" +
        "Login succeeded but tokens were not persisted in client storage.",
    );
    expect(hook.result.current.isLoggedIn).toBe(false);
    expect(keychain).toBeNull();
    expect(localStorage.getItem(authStorageKey)).toBeNull();
  });

  it.each<[string, string | null]>([
    ["?redirect=%2Fadmin", "/admin"],
    ["?login=1&redirect=%2F%2Fevil.example", "/"],
    ["?redirect=https%3A%2F%2Fevil.example", "/"],
    ["", null],
  ])("after signing in with %s goes to %s", async (search, target) => {
    const props = options({ locationSearch: search });
    const hook = await startWithStoredServer(props);
    await signIn(hook, "ada@example.com", "demo-password");
    if (target === null) expect(props.navigate).not.toHaveBeenCalled();
    else expect(props.navigate).toHaveBeenCalledWith(target, { replace: true });
  });

  it("opens the login dialog for a protected route once the start-up has finished", async () => {
    const props = options({ locationSearch: "?login=1&redirect=%2Fadmin" });
    const hook = await startWithStoredServer(props);
    expect(hook.result.current.showLoginModal).toBe(true);
    act(() => hook.result.current.setLoginPassword("typed"));
    act(() => hook.result.current.closeLoginModal());
    expect(hook.result.current.showLoginModal).toBe(false);
    expect(hook.result.current.loginPassword).toBe("");
  });
});

describe("registration", () => {
  it("prepares the fields and sends the name only when there is one", async () => {
    const props = options();
    const hook = await startWithStoredServer(props);
    act(() => {
      hook.result.current.setRegisterEmail(" New.Person@Korvane.LOCAL ");
      hook.result.current.setRegisterInviteKey(" welcome1 ");
      hook.result.current.setRegisterPassword(" long-enough ");
      hook.result.current.setRegisterFullName("   ");
    });
    await act(() => hook.result.current.submitRegister(submitEvent()));
    expect(bridge.calls).toContainEqual([
      "korvane_auth_register",
      { email: "new.person@korvane.local", password: "long-enough", inviteKey: "WELCOME1", fullName: undefined },
    ]);
    expect(hook.result.current.isLoggedIn).toBe(true);
    expect(hook.result.current.registerInviteKey).toBe("");
    expect(hook.result.current.registerPassword).toBe("");
    expect(props.navigate).toHaveBeenCalledWith("/");
  });

  it("asks for the three fields, then for sign-up to be enabled", async () => {
    script.korvane_auth_config = () => ({ ...rules, registrationEnabled: false });
    const hook = await startWithStoredServer();
    await act(() => hook.result.current.submitRegister(submitEvent()));
    expect(hook.result.current.registerError).toBe("Enter email, invite key, and password.");
    act(() => {
      hook.result.current.setRegisterEmail("a@x.io");
      hook.result.current.setRegisterInviteKey("K");
      hook.result.current.setRegisterPassword("p");
    });
    await act(() => hook.result.current.submitRegister(submitEvent()));
    expect(hook.result.current.registerError).toBe("Sign up is not enabled yet.");
    expect(commands()).not.toContain("korvane_auth_register");
  });

  it("refuses the registration page while sign-up is disabled", async () => {
    script.korvane_auth_config = () => ({ ...rules, registrationEnabled: false });
    const props = options({ isRegisterRoute: true });
    const hook = await startWithStoredServer(props);
    await waitFor(() => expect(props.navigate).toHaveBeenCalledWith("/", { replace: true }));
    expect(hook.result.current.loginError).toBe("Sign up is not enabled yet.");

    const navigate = vi.fn();
    hook.rerender({ ...props, isRegisterRoute: false, navigate });
    act(() => hook.result.current.openRegisterPage());
    expect(navigate).not.toHaveBeenCalled();
    expect(hook.result.current.loginError).toBe("Sign up is not enabled yet.");
  });

  it("keeps a visitor on the registration page of a server that allows sign-up", async () => {
    const props = options({ isRegisterRoute: true });
    const hook = await startWithStoredServer(props);
    await settle();
    expect(props.navigate).not.toHaveBeenCalled();
    expect(hook.result.current.loginError).toBe("");
  });
});

describe("a keychain prompt the user dismisses", () => {
  const notUnlocked = (action: string) =>
    Promise.reject({
      code: "backend_error",
      message: `Failed to ${action} refresh token: the system keychain was not unlocked`,
      status: null,
    });
  const clearer =
    "The system keychain's prompt was dismissed, so Korvane cannot keep you signed in. Sign in again and allow access to the keychain.\n";

  it.each([
    [
      "a sign-in",
      async (hook: Awaited<ReturnType<typeof startWithStoredServer>>) => {
        act(() => {
          hook.result.current.setLoginEmail("ada@example.com");
          hook.result.current.setLoginPassword("demo-password");
        });
        await act(() => hook.result.current.submitLogin(submitEvent()));
        return hook.result.current.loginError;
      },
      clearer + "Login succeeded but tokens were not persisted in client storage.",
    ],
    [
      "a registration",
      async (hook: Awaited<ReturnType<typeof startWithStoredServer>>) => {
        act(() => {
          hook.result.current.setRegisterEmail("new.person@korvane.local");
          hook.result.current.setRegisterInviteKey("WELCOME1");
          hook.result.current.setRegisterPassword("long-enough");
        });
        await act(() => hook.result.current.submitRegister(submitEvent()));
        return hook.result.current.registerError;
      },
      clearer + "Registration succeeded but tokens were not persisted in client storage.",
    ],
  ])("after %s says what happened, the fixed text under it", async (_name, submit, shown) => {
    script.korvane_auth_store_refresh_token = () => notUnlocked("store");
    script.korvane_auth_read_refresh_token = () => notUnlocked("read");
    const hook = await startWithStoredServer();
    expect(await submit(hook)).toBe(shown);
    expect(hook.result.current.isLoggedIn).toBe(false);
  });
});

describe("a restore whose keychain read fails", () => {
  const failing = (message: string) => () => Promise.reject({ code: "backend_error", message, status: null });
  it.each([
    [
      "a dismissed prompt",
      "Failed to read refresh token: the system keychain was not unlocked",
      "The system keychain's prompt was dismissed, so Korvane could not restore your sign-in. Sign in again.",
    ],
    [
      "a refusal",
      "Failed to read refresh token: denied",
      "The system keychain refused access, so Korvane could not restore your sign-in. Sign in again.",
    ],
    [
      "no keychain",
      "Failed to initialize secure storage: The name org.freedesktop.secrets was not provided by any .service files",
      "The system keychain could not be reached, so Korvane could not restore your sign-in. Sign in again.",
    ],
    [
      "an unreadable secret",
      "Failed to read refresh token: the stored secret is not valid UTF-8",
      "The system keychain failed, so Korvane could not restore your sign-in. Sign in again.",
    ],
  ])("after %s says so, sends no refresh and keeps the kept token", async (_name, message, shown) => {
    keychain = "krt_1";
    script.korvane_auth_read_refresh_token = failing(message);
    const hook = await startWithStoredServer();
    expect(hook.result.current.isLoggedIn).toBe(false);
    expect(hook.result.current.loginError).toBe(shown);
    expect(commands()).not.toContain("korvane_auth_refresh");
    expect(commands()).not.toContain("korvane_auth_clear_refresh_token");
    expect(keychain).toBe("krt_1");
  });
});

describe("sign-out", () => {
  it("tells the server, clears the session even when it refuses, and returns to the filled connect form", async () => {
    keychain = "krt_1";
    script.korvane_auth_logout = () => Promise.reject({ code: "unauthorized", message: "Invalid refresh token." });
    const props = options();
    const hook = await startWithStoredServer(props);
    expect(hook.result.current.isLoggedIn).toBe(true);
    await act(() => hook.result.current.logout());
    expect(bridge.calls).toContainEqual(["korvane_auth_logout", { refreshToken: "krt_2" }]);
    expect(hook.result.current.isLoggedIn).toBe(false);
    expect(hook.result.current.configuredBaseUrl).toBeNull();
    expect(hook.result.current.korvaneUrlInput).toBe(server);
    expect(keychain).toBeNull();
    expect(localStorage.getItem(authStorageKey)).toBeNull();
    expect(localStorage.getItem(baseUrlStorageKey)).toBe(server);
    expect(props.onSessionCleared).toHaveBeenCalled();
    expect(props.navigate).toHaveBeenLastCalledWith("/", { replace: true });
  });
});

describe("the end of a login", () => {
  type Hook = Awaited<ReturnType<typeof startWithStoredServer>>;
  it.each<[string, string | null, (hook: Hook) => Promise<unknown>, number]>([
    ["a start without a saved session", null, async () => {}, 0],
    ["a start that restores one", "krt_1", async () => {}, 0],
    ["a sign-out", "krt_1", (hook) => act(() => hook.result.current.logout()), 1],
    [
      "a session that expired",
      "krt_1",
      async (hook) => {
        script.korvane_auth_refresh = () => Promise.reject({ code: "unauthorized", message: "Expired.", status: 401 });
        await act(() => renewAccessToken("kat_2"));
        await waitFor(() => expect(hook.result.current.loginError).toBe(sessionExpiredMessage));
      },
      1,
    ],
  ])("is announced after %s as often as a login ended", async (_name, saved, end, ends) => {
    keychain = saved;
    const ended = vi.fn();
    const stop = onLoginEnd(ended);
    try {
      await end(await startWithStoredServer());
      expect(ended).toHaveBeenCalledTimes(ends);
    } finally {
      stop();
    }
  });
});

describe("session channels", () => {
  it("keeps the knowledge channel and the connection monitor open while signed in", async () => {
    keychain = "krt_1";
    const closeMonitor = vi.fn();
    const closeKnowledge = vi.fn();
    let monitor: { onConnectionStatus: (s: never) => void } | null = null;
    let knowledge: { onEvent?: (e: never) => void; onSyncRequired?: () => void } | null = null;
    const openers = {
      openChatConnectionMonitor: vi.fn((_token, handlers) => {
        monitor = handlers;
        return closeMonitor;
      }),
      openKnowledgeEventSocket: vi.fn((_token, handlers) => {
        knowledge = handlers;
        return closeKnowledge;
      }),
    } satisfies LiveChannelOpeners;
    const hook = await startWithStoredServer(options(), openers);
    await waitFor(() => expect(openers.openChatConnectionMonitor).toHaveBeenCalledWith("kat_2", expect.anything()));
    expect(openers.openKnowledgeEventSocket).toHaveBeenCalledWith("kat_2", expect.anything());

    act(() => monitor!.onConnectionStatus({ state: "reconnecting", retryInSeconds: 5 } as never));
    expect(hook.result.current.appConnectionStatus).toEqual({ state: "reconnecting", retryInSeconds: 5 });
    act(() => knowledge!.onEvent!({ id: 7, path: "/a.md" } as never));
    expect(hook.result.current.knowledgeEvent).toEqual({ id: 7, path: "/a.md" });
    act(() => knowledge!.onSyncRequired!());
    expect(hook.result.current.knowledgeEvent).toBeNull();

    await act(() => hook.result.current.logout());
    expect(closeMonitor).toHaveBeenCalledTimes(1);
    expect(closeKnowledge).toHaveBeenCalledTimes(1);
    expect(hook.result.current.appConnectionStatus).toBeNull();
  });

  it("publishes two knowledge events of one tick one after the other, so a consumer comparing ids sees both", async () => {
    keychain = "krt_1";
    let knowledge: { onEvent?: (e: never) => void; onSyncRequired?: () => void } | null = null;
    const props = options();
    const openers: LiveChannelOpeners = {
      openKnowledgeEventSocket: vi.fn((_token, handlers) => {
        knowledge = handlers;
        return () => {};
      }),
    };
    localStorage.setItem(baseUrlStorageKey, server);
    const hook = renderHook(() => {
      const auth = useSignedInPage(props, openers);
      const seen = useRef<unknown[]>([]);
      useEffect(() => {
        seen.current.push(auth.knowledgeEvent === null ? null : auth.knowledgeEvent.event_id);
      }, [auth.knowledgeEvent]);
      return { auth, seen };
    });
    await waitFor(() => expect(knowledge).not.toBeNull());
    act(() => {
      knowledge!.onEvent!({ event_id: 4, path: "a.md" } as never);
      knowledge!.onEvent!({ event_id: 5, path: "b.md" } as never);
      knowledge!.onSyncRequired!();
      knowledge!.onEvent!({ event_id: 6, path: "c.md" } as never);
    });
    await waitFor(() => expect(hook.result.current.seen.current).toEqual([null, 4, 5, null, 6]));
  });

  it("drops sign-up rules that arrive for a server no longer in use", async () => {
    const hook = await startWithStoredServer();
    let answerLate: (value: unknown) => void = () => {};
    script.korvane_auth_config = () => new Promise((resolve) => (answerLate = resolve));
    act(() => hook.result.current.setKorvaneUrlInput("http://127.0.0.1:8001"));
    script.korvane_health = () => Promise.reject({ code: "backend_error", message: "down" });
    await act(() => hook.result.current.submitKorvaneUrl(submitEvent()));
    // The switch failed; the late answer for the server it tried must not count.
    await act(async () => answerLate({ ...rules, allowedRegistrationDomains: ["late.example"] }));
    expect(hook.result.current.configuredBaseUrl).toBeNull();
    expect(hook.result.current.allowedDomainsLabel).toBe("Invite-only access");
  });
});

// Calls made with an access token the server has stopped taking; the session was restored with kat_2.
describe("token renewal", () => {
  const expired = { code: "unauthorized", message: "Access token expired.", status: 401 };
  // The server refuses the listed access tokens and answers every other call.
  function refuse(...tokens: string[]) {
    script.korvane_chat_project_list = (args) =>
      tokens.includes(args?.accessToken as string) ? Promise.reject(expired) : [];
  }
  const call = (accessToken: string) => invokeCommand("korvane_chat_project_list", { accessToken });
  const refreshes = () => commands().filter((command) => command === "korvane_auth_refresh").length;

  it("a sign-out during a renewal wins: the keychain is cleared first, the desktop is asked at once to sign out the token the renewal presented, and nothing of the renewal is kept or used", async () => {
    keychain = "krt_1";
    const hook = await startWithStoredServer();
    const keychainWrites: (string | null)[] = [];
    const store = script.korvane_auth_store_refresh_token!;
    script.korvane_auth_store_refresh_token = (args) => {
      keychainWrites.push(args?.refreshToken as string);
      return store(args);
    };
    const clear = script.korvane_auth_clear_refresh_token!;
    script.korvane_auth_clear_refresh_token = (args) => {
      keychainWrites.push(null);
      return clear(args);
    };
    let answerRefresh: (answer: AuthResponse) => void = () => {};
    script.korvane_auth_refresh = () => new Promise((resolve) => (answerRefresh = resolve));
    refuse("kat_2");

    const refused = call("kat_2").catch((error: unknown) => error);
    await waitFor(() => expect(refreshes()).toBe(2));
    // The program may end while the renewal's answer is still on its way: by then the keychain holds nothing,
    // and the sign-out, which the native side finishes with the rotated token, has been asked for.
    await act(() => hook.result.current.logout());
    expect(keychain).toBeNull();
    expect(bridge.calls.filter(([command]) => command === "korvane_auth_logout")).toEqual([
      ["korvane_auth_logout", { refreshToken: "krt_2" }],
    ]);
    expect(hook.result.current.isLoggedIn).toBe(false);

    await act(async () => {
      answerRefresh(signedIn(3));
      await refused;
    });
    expect(await refused).toEqual(expired);
    expect(bridge.calls.filter(([command]) => command === "korvane_auth_logout")).toHaveLength(1);
    expect(bridge.calls.filter(([, args]) => args?.accessToken === "kat_3")).toEqual([]);
    expect(keychainWrites).toEqual([null]);
    expect(keychain).toBeNull();
    expect(localStorage.getItem(authStorageKey)).toBeNull();
    expect(hook.result.current.isLoggedIn).toBe(false);
  });

  it("a call refused while a sign-out waits for the server renews nothing, so the old login cannot come back", async () => {
    keychain = "krt_1";
    const hook = await startWithStoredServer();
    let answerLogout = () => {};
    script.korvane_auth_logout = () => new Promise((resolve) => (answerLogout = () => resolve(null)));
    let answerRefresh: (answer: AuthResponse) => void = () => {};
    script.korvane_auth_refresh = () => new Promise((resolve) => (answerRefresh = resolve));
    refuse("kat_2");

    let signOut: Promise<void> = Promise.resolve();
    act(() => {
      signOut = hook.result.current.logout();
    });
    await waitFor(() => expect(commands()).toContain("korvane_auth_logout"));
    const refused = call("kat_2").catch((error: unknown) => error);
    await settle();
    await act(async () => {
      answerLogout();
      await signOut;
    });
    await act(async () => {
      answerRefresh(signedIn(3));
      await refused;
    });
    // The restore's refresh alone; nothing was stored for the next start.
    expect(refreshes()).toBe(1);
    expect(keychain).toBeNull();
    expect(localStorage.getItem(authStorageKey)).toBeNull();
    expect(hook.result.current.isLoggedIn).toBe(false);
  });

  it("a renewal that ends as a sign-out begins is not taken into the session, and its login is revoked", async () => {
    keychain = "krt_1";
    const monitorTokens: string[] = [];
    const openers: LiveChannelOpeners = {
      openChatConnectionMonitor: vi.fn((token: string) => {
        monitorTokens.push(token);
        return () => {};
      }),
    };
    const hook = await startWithStoredServer(options(), openers);
    await waitFor(() => expect(monitorTokens).toEqual(["kat_2"]));
    let answerRefresh: (answer: AuthResponse) => void = () => {};
    script.korvane_auth_refresh = () => new Promise((resolve) => (answerRefresh = resolve));
    refuse("kat_2");

    // The sign-out begins the moment the renewal has stored its answer, before the session has taken it.
    let signOut: Promise<void> = Promise.resolve();
    const renewal = renewPersistedAuthSession().then(() => {
      signOut = hook.result.current.logout();
    });
    const refused = call("kat_2").catch((error: unknown) => error);
    await settle();
    await act(async () => {
      answerRefresh(signedIn(3));
      await renewal;
      await signOut;
    });
    expect(await refused).toEqual(expired);
    expect(monitorTokens).toEqual(["kat_2"]);
    expect(hook.result.current.isLoggedIn).toBe(false);
    // What the renewal got is revoked with the rest, and nothing of it is kept.
    expect(bridge.calls).toContainEqual(["korvane_auth_logout", { refreshToken: "krt_3" }]);
    expect(keychain).toBeNull();
  });

  it("a renewed token that the server refuses too ends the session after one renewal", async () => {
    keychain = "krt_1";
    const props = options();
    const hook = await startWithStoredServer(props);
    script.korvane_auth_refresh = () => signedIn(3);
    refuse("kat_2", "kat_3");
    await act(() => expect(call("kat_2")).rejects.toEqual(expired));
    await waitFor(() => expect(hook.result.current.loginError).toBe(sessionExpiredMessage));
    expect(hook.result.current.isLoggedIn).toBe(false);
    expect(keychain).toBeNull();
    expect(props.navigate).toHaveBeenLastCalledWith("/", { replace: true });
    await expect(call("kat_3")).rejects.toEqual(expired);
    // The restore's and the one renewal.
    expect(refreshes()).toBe(2);
  });

  it.each([
    [
      "answered 503",
      { code: "backend_error", message: "Service unavailable.", status: 503 },
      "The server is unavailable and could not renew your session. Try again.",
    ],
    [
      "cut off",
      { code: "backend_error", message: "Korvane request failed: connection closed", status: null },
      "The server's answer to renewing your session did not arrive. Try again.",
    ],
    [
      "slower than the time-out",
      { code: "backend_error", message: "Korvane request timed out", status: null },
      "The server's answer to renewing your session did not arrive. Try again.",
    ],
    [
      "answered without a usable token (desktop)",
      { code: "backend_error", message: "Korvane returned invalid auth JSON", status: null },
      "The server's answer to renewing your session held no sign-in Korvane can keep, so your session was not renewed. Log out and sign in again.",
    ],
  ])(
    "a renewal %s keeps the session: the call fails saying why, and the next one renews",
    async (_name, fault, notice) => {
      keychain = "krt_1";
      const hook = await startWithStoredServer();
      script.korvane_auth_refresh = () => Promise.reject(fault);
      refuse("kat_2");
      const failed = await act(() => call("kat_2").catch((error: unknown) => error));
      expect(formatErrorMessage(failed)).toBe(notice);
      expect(hook.result.current.isLoggedIn).toBe(true);
      expect(hook.result.current.loginError).toBe("");
      expect(keychain).toBe("krt_2");

      script.korvane_auth_refresh = () => signedIn(3);
      await act(() => expect(call("kat_2")).resolves.toEqual([]));
      expect(hook.result.current.accessToken).toBe("kat_3");
      expect(refreshes()).toBe(3);
    },
  );

  it("a renewal answered with a blank refresh token keeps the session and the kept token, and says the answer held no sign-in to keep", async () => {
    keychain = "krt_1";
    const hook = await startWithStoredServer();
    script.korvane_auth_refresh = () => ({ ...signedIn(3), tokens: { ...signedIn(3).tokens, refresh_token: "" } });
    refuse("kat_2");
    const failed = await act(() => call("kat_2").catch((error: unknown) => error));
    expect(formatErrorMessage(failed)).toBe(
      "The server's answer to renewing your session held no sign-in Korvane can keep, so your session was not renewed. Log out and sign in again.",
    );
    expect(hook.result.current.isLoggedIn).toBe(true);
    expect(hook.result.current.accessToken).toBe("kat_2");
    expect(keychain).toBe("krt_2");
  });

  // The keychain daemon went away mid-session, or the user dismissed its prompt: the kept token is still there.
  it.each([
    [
      "cannot be reached",
      "Failed to initialize secure storage: The name org.freedesktop.secrets was not provided by any .service files",
      "The system keychain could not be reached, so your session could not be renewed. Try again.",
    ],
    [
      "refuses",
      "Failed to read refresh token: Cannot get secret of a locked object (IsLocked)",
      "The system keychain refused access, so your session could not be renewed. Try again.",
    ],
    [
      "has its prompt dismissed",
      "Failed to read refresh token: the system keychain was not unlocked",
      "The system keychain's prompt was dismissed, so your session could not be renewed. Try again and allow access to the keychain.",
    ],
  ])(
    "a keychain that %s at a renewal keeps the session and the kept token, and says so",
    async (_name, message, notice) => {
      keychain = "krt_1";
      const props = options();
      const hook = await startWithStoredServer(props);
      const read = script.korvane_auth_read_refresh_token!;
      script.korvane_auth_read_refresh_token = () => Promise.reject({ code: "backend_error", message, status: null });
      refuse("kat_2");
      const failed = await act(() => call("kat_2").catch((error: unknown) => error));
      expect(formatErrorMessage(failed)).toBe(notice);
      expect(hook.result.current.isLoggedIn).toBe(true);
      expect(hook.result.current.loginError).toBe("");
      expect(commands()).not.toContain("korvane_auth_clear_refresh_token");
      expect(keychain).toBe("krt_2");
      expect(refreshes()).toBe(1);

      script.korvane_auth_read_refresh_token = read;
      script.korvane_auth_refresh = () => signedIn(3);
      await act(() => expect(call("kat_2")).resolves.toEqual([]));
      expect(hook.result.current.accessToken).toBe("kat_3");
    },
  );

  // The server spent krt_2 on a renewal whose answer was lost, and refuses it when the next renewal presents it.
  it.each([
    [
      "whose answer was lost",
      { code: "backend_error", message: "Korvane request timed out", status: null },
      answerLostMessage,
    ],
    ["that the server answered 503", { code: "backend_error", message: "Down.", status: 503 }, sessionExpiredMessage],
    [
      "answered without a usable token",
      { code: "backend_error", message: "Korvane returned invalid auth JSON", status: null },
      sessionExpiredMessage,
    ],
  ])("a refused renewal after one %s ends the session saying so", async (_name, fault, message) => {
    keychain = "krt_1";
    const hook = await startWithStoredServer();
    script.korvane_auth_refresh = () => Promise.reject(fault);
    refuse("kat_2");
    await act(() => call("kat_2").catch(() => {}));
    script.korvane_auth_refresh = () =>
      Promise.reject({ code: "unauthorized", message: "Refresh token was already used.", status: 401 });
    await act(() => call("kat_2").catch(() => {}));
    await waitFor(() => expect(hook.result.current.loginError).toBe(message));
    expect(hook.result.current.isLoggedIn).toBe(false);
    // The only token there was is the one presented again.
    expect(bridge.calls.filter(([command]) => command === "korvane_auth_refresh").at(-1)).toEqual([
      "korvane_auth_refresh",
      { refreshToken: "krt_2" },
    ]);
  });
});
