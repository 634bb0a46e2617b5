import { describe, expect, it } from "vitest";
import { apiRootOf, normalizeBaseUrl, socketUrlOf } from "./baseUrl";

const onlyOrigin = "Enter the base URL only, without a path, query, or hash.";
const scheme = "Korvane URL must start with http:// or https://.";

describe("normalizeBaseUrl", () => {
  it.each([
    ["blanks, upper case and a trailing slash", "  HTTPS://127.0.0.1:8443/ ", "https://127.0.0.1:8443"],
    ["the scheme's default port is dropped", "HTTPS://10.0.0.5:443/", "https://10.0.0.5"],
    ["http default port", "http://Example.COM:80", "http://example.com"],
    ["a non-default port stays", "http://localhost:8000", "http://localhost:8000"],
    ["credentials are dropped", "https://ada:secret@korvane.example.com", "https://korvane.example.com"],
    ["IPv6 literal", "http://[::1]:8000/", "http://[::1]:8000"],
    ["international names in the parser's encoding", "https://bücher.example", "https://xn--bcher-kva.example"],
  ])("accepts %s", (_name, input, expected) => {
    expect(normalizeBaseUrl(input)).toBe(expected);
  });

  it.each([
    ["an empty text", "", "Enter your Korvane URL."],
    ["only blanks", " \t ", "Enter your Korvane URL."],
    ["a digit-first text without scheme", "10.0.0.5:8000", "Enter a valid Korvane URL."],
    ["an http URL without host", "http://", "Enter a valid Korvane URL."],
    ["localhost:8000, whose scheme is localhost", "localhost:8000", scheme],
    ["ftp", "ftp://files.example.com", scheme],
    ["file", "file:///etc/passwd", scheme],
    ["a path", "https://korvane.example.com/api", onlyOrigin],
    ["the API root itself", "http://127.0.0.1:8000/v1", onlyOrigin],
    ["a query", "https://korvane.example.com/?a=1", onlyOrigin],
    ["a fragment", "https://korvane.example.com/#top", onlyOrigin],
    // Refused although the parser reports them empty: the native side refuses them too.
    ["an empty query", "https://korvane.example.com/?", onlyOrigin],
    ["an empty fragment", "https://korvane.example.com#", onlyOrigin],
  ])("refuses %s", (_name, input, message) => {
    expect(() => normalizeBaseUrl(input)).toThrow(message);
  });
});

describe("API and socket addresses", () => {
  it.each([
    ["plain origin", "http://127.0.0.1:8000", "http://127.0.0.1:8000/v1"],
    ["one trailing slash removed", "https://k.example/", "https://k.example/v1"],
  ])("apiRootOf %s", (_name, origin, expected) => {
    expect(apiRootOf(origin)).toBe(expected);
  });

  it.each([
    ["https becomes wss", "https://k.example/v1/chat-stream", "wss://k.example/v1/chat-stream"],
    ["http becomes ws", "http://127.0.0.1:8000/v1/knowledge/events", "ws://127.0.0.1:8000/v1/knowledge/events"],
    ["any other scheme becomes ws", "HTTPX://k.example/v1", "ws://k.example/v1"],
  ])("socketUrlOf: %s", (_name, url, expected) => {
    expect(socketUrlOf(url)).toBe(expected);
  });
});
