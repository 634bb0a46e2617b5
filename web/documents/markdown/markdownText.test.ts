import { describe, expect, it } from "vitest";
import { isLoadableImage, safeLinkHref } from "./markdownText";

describe("safeLinkHref", () => {
  it.each<[string, string | undefined, string]>([
    ["a web address", "https://example.com/a", "https://example.com/a"],
    ["a plain web address", "http://example.com", "http://example.com"],
    ["a mail address", "mailto:a@b.c", "mailto:a@b.c"],
    ["a scheme in capitals, after blanks", "  HTTPS://ok.example", "HTTPS://ok.example"],
    ["a script address naming a web scheme later", "javascript:alert(1)//https:", "#"],
    ["a data address naming a mail scheme later", "data:text/html,mailto:", "#"],
    ["a relative path", "docs/https:/x", "#"],
    ["no address", undefined, "#"],
  ])("%s", (_name, href, expected) => {
    expect(safeLinkHref(href)).toBe(expected);
  });
});

describe("isLoadableImage", () => {
  const server = "https://korvane.example";
  it.each<[string, string | undefined, string | null, boolean]>([
    ["the server in use", "https://korvane.example/v1/files/a.png", server, true],
    ["the server in use, scheme in capitals", "HTTPS://KORVANE.example/a.png", server, true],
    ["in-page data", "data:image/png;base64,AAAA", server, true],
    ["an in-page blob", " blob:https://korvane.example/1f0e", null, true],
    ["another host", "https://elsewhere.example/a.png?q=secret", server, false],
    ["another port of the server's host", "https://korvane.example:8443/a.png", server, false],
    ["another scheme of the server's host", "http://korvane.example/a.png", server, false],
    ["a host whose name starts with the server's", "https://korvane.example.evil.example/a.png", server, false],
    ["no server in use", "https://korvane.example/a.png", null, false],
    ["a relative path", "/v1/files/a.png", server, false],
    ["no address", undefined, server, false],
  ])("%s", (_name, src, serverOrigin, expected) => {
    expect(isLoadableImage(src, serverOrigin)).toBe(expected);
  });
});
