import { afterEach, describe, expect, it, vi } from "vitest";
import { setBaseUrl } from "../../client/runtime";
import { chatStreamUrl, newRequestId } from "./protocol";

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("chatStreamUrl", () => {
  it.each([
    ["https://korvane.example.com:8443", "wss://korvane.example.com:8443/v1/chat-stream"],
    ["http://127.0.0.1:8000", "ws://127.0.0.1:8000/v1/chat-stream"],
  ])("speaks to %s at %s", async (server, expected) => {
    await setBaseUrl(server);
    expect(chatStreamUrl()).toBe(expected);
  });
});

describe("newRequestId", () => {
  it("is a UUID where the crypto facility offers one, else milliseconds and a base-36 text", () => {
    expect(newRequestId()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-/);
    vi.stubGlobal("crypto", {});
    const fallback = newRequestId();
    expect(fallback).toMatch(/^\d+-[0-9a-z]+$/);
    expect(newRequestId()).not.toBe(fallback);
  });
});
