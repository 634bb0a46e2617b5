import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { stubFetch } from "../test/fetchStub";
import { baseUrlStorageKey, defaultBaseUrl } from "./constants";
import { invokeCommand } from "./invoke";
import {
  apiBaseUrl,
  apiSocketUrl,
  clearStoredBaseUrl,
  currentBaseUrl,
  isDesktopRuntime,
  loadStoredBaseUrl,
  runtimeName,
  setBaseUrl,
} from "./runtime";
import { restoredSessionCache } from "./sessionCache";

function installBridge(invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>) {
  const spy = vi.fn(invoke);
  window.__KORVANE__ = { invoke: spy, listen: () => () => {} };
  return spy;
}

beforeEach(async () => {
  delete window.__KORVANE__;
  localStorage.clear();
  await setBaseUrl(defaultBaseUrl);
  localStorage.clear();
  for (const key of Object.keys(restoredSessionCache)) delete restoredSessionCache[key];
});

afterEach(() => {
  delete window.__KORVANE__;
  vi.unstubAllGlobals();
});

describe("runtime", () => {
  it("is the desktop when the bridge global exists, whatever its value", () => {
    expect([isDesktopRuntime(), runtimeName()]).toEqual([false, "web"]);
    (window as unknown as Record<string, unknown>).__KORVANE__ = undefined;
    expect(isDesktopRuntime()).toBe(true);
    expect(runtimeName()).not.toBe("web");
  });

  it("starts at the default API root", () => {
    expect(currentBaseUrl()).toBe("http://127.0.0.1:8000");
    expect(apiBaseUrl()).toBe("http://127.0.0.1:8000/v1");
    expect(apiSocketUrl("/chat-stream")).toBe("ws://127.0.0.1:8000/v1/chat-stream");
  });
});

describe("setBaseUrl", () => {
  it("in the browser: switches, stores and drops this runtime's restored session, with no native call", async () => {
    restoredSessionCache.web = { user: "a" };
    restoredSessionCache.desktop = { user: "b" };
    expect(await setBaseUrl(" HTTPS://K.example:443/ ")).toBe("https://k.example");
    expect(apiBaseUrl()).toBe("https://k.example/v1");
    expect(apiSocketUrl("/knowledge/events")).toBe("wss://k.example/v1/knowledge/events");
    expect(localStorage.getItem(baseUrlStorageKey)).toBe("https://k.example");
    expect(restoredSessionCache).toStrictEqual({ desktop: { user: "b" } });
  });

  it("in the desktop: tells the native side first, through the bridge", async () => {
    const invoke = installBridge(async () => {
      expect(apiBaseUrl()).toBe("http://127.0.0.1:8000/v1");
      return null;
    });
    restoredSessionCache[runtimeName()] = { user: "a" };
    await setBaseUrl("http://10.0.0.5:9000");
    expect(invoke).toHaveBeenCalledExactlyOnceWith("korvane_set_base_url", { baseUrl: "http://10.0.0.5:9000" });
    expect(apiBaseUrl()).toBe("http://10.0.0.5:9000/v1");
    expect(restoredSessionCache).toStrictEqual({});
  });

  it("changes nothing when the native side refuses", async () => {
    const refusal = { code: "backend_error", message: "Korvane URL must include a host", status: null };
    installBridge(() => Promise.reject(refusal));
    restoredSessionCache[runtimeName()] = { user: "a" };
    await expect(setBaseUrl("http://10.0.0.5:9000")).rejects.toBe(refusal);
    expect(apiBaseUrl()).toBe("http://127.0.0.1:8000/v1");
    expect(localStorage.getItem(baseUrlStorageKey)).toBeNull();
    expect(restoredSessionCache[runtimeName()]).toEqual({ user: "a" });
  });

  it("changes nothing and calls nothing for a text that does not validate", async () => {
    const invoke = installBridge(async () => null);
    await expect(setBaseUrl("http://k.example/api")).rejects.toThrow(
      "Enter the base URL only, without a path, query, or hash.",
    );
    expect(invoke).not.toHaveBeenCalled();
    expect(currentBaseUrl()).toBe(defaultBaseUrl);
  });

  it("fails, rather than skipping the native side, when the bridge global is not usable", async () => {
    (window as unknown as Record<string, unknown>).__KORVANE__ = {};
    await expect(setBaseUrl("http://10.0.0.5:9000")).rejects.toBeInstanceOf(TypeError);
    expect(currentBaseUrl()).toBe(defaultBaseUrl);
  });
});

describe("stored base URL", () => {
  it.each([
    ["nothing stored", null, null, null],
    ["an empty value", "", null, ""],
    ["a stored origin, normalized again", "HTTP://K.example:80", "http://k.example", "HTTP://K.example:80"],
    ["an origin the rules now refuse is removed", "http://k.example/v1", null, null],
  ])("%s", (_name, stored, expected, left) => {
    if (stored !== null) localStorage.setItem(baseUrlStorageKey, stored);
    restoredSessionCache.web = { user: "a" };
    expect(loadStoredBaseUrl()).toBe(expected);
    expect(localStorage.getItem(baseUrlStorageKey)).toBe(left);
    expect(currentBaseUrl()).toBe(defaultBaseUrl);
  });

  it("clearing removes the origin and this runtime's restored session, and keeps the origin in use", async () => {
    await setBaseUrl("http://k.example");
    restoredSessionCache.web = { user: "a" };
    restoredSessionCache.desktop = { user: "b" };
    clearStoredBaseUrl();
    expect(localStorage.getItem(baseUrlStorageKey)).toBeNull();
    expect(restoredSessionCache).toStrictEqual({ desktop: { user: "b" } });
    expect(currentBaseUrl()).toBe("http://k.example");
  });
});

describe("invokeCommand", () => {
  it("goes to the native command in the desktop, with an empty object when no arguments are given", async () => {
    const invoke = installBridge(async () => "answer");
    const { requests } = stubFetch();
    expect(await invokeCommand("korvane_set_main_window_state_persistence", { enabled: true })).toBe("answer");
    await invokeCommand("korvane_auth_config");
    expect(invoke.mock.calls).toEqual([
      ["korvane_set_main_window_state_persistence", { enabled: true }],
      ["korvane_auth_config", {}],
    ]);
    expect(requests).toHaveLength(0);
  });

  it("passes the native failure on unchanged", async () => {
    const failure = { code: "not_found", message: "gone", status: 404 };
    installBridge(() => Promise.reject(failure));
    await expect(
      invokeCommand("korvane_chat_conversation_get", { accessToken: "t", conversationId: "c" }),
    ).rejects.toBe(failure);
  });

  it("goes over HTTP in the browser, deciding the runtime at every call", async () => {
    const { requests } = stubFetch({ body: '{"status":"ok"}' });
    await invokeCommand("korvane_health");
    expect(requests.map((r) => r.url)).toEqual(["http://127.0.0.1:8000/v1/health"]);
    const invoke = installBridge(async () => ({ ok: true }));
    await invokeCommand("korvane_health");
    expect(invoke).toHaveBeenCalledOnce();
    expect(requests).toHaveLength(1);
  });

  it("in the browser, a command without a web form rejects with the fallback's message", async () => {
    await expect(invokeCommand("speech_start_recording")).rejects.toThrow(
      "Unsupported command for web runtime: speech_start_recording",
    );
  });
});
