import { describe, expect, it } from "vitest";
import { encodeIdSegment, encodePathSegments } from "./paths";

describe("encodePathSegments", () => {
  it.each([
    ["blanks, leading slash, blank and number sign", " /Team notes/#1 draft.md ", "Team%20notes/%231%20draft.md"],
    ["URI-component characters stay", "/Team notes/plan (v2).md", "Team%20notes/plan%20(v2).md"],
    ["every leading slash goes", "///a/b", "a/b"],
    ["empty pieces and a trailing slash survive", "a//b/", "a//b/"],
    ["non-ASCII as UTF-8 bytes", "~/raw/Überblick.md", "~/raw/%C3%9Cberblick.md"],
    ["question mark and percent", "q?/100%.md", "q%3F/100%25.md"],
    ["an encoded dot is only text", "a/%2e%2e/b", "a/%252e%252e/b"],
    ["dots inside names", "a/..b/c.", "a/..b/c."],
    ["empty", "", ""],
  ])("%s", (_name, input, expected) => {
    expect(encodePathSegments(input)).toBe(expected);
  });

  // The URL parser would resolve them and the request would leave the knowledge path.
  it.each([
    ["..", "~/raw/../secret"],
    ["a single dot", "./a"],
    ["a trailing ..", "a/.."],
    ["only ..", " .. "],
  ])("refuses %s segments", (_name, input) => {
    expect(() => encodePathSegments(input)).toThrow('Korvane path must not contain "." or ".." segments');
  });
});

describe("encodeIdSegment", () => {
  it.each([
    ["slash and blank", "a b/c", "a%20b%2Fc"],
    ["number sign and question mark", "x#?", "x%23%3F"],
    ["a number", 7, "7"],
    ["dots inside", "v1.2", "v1.2"],
  ])("encodes %s as one segment", (_name, value, expected) => {
    expect(encodeIdSegment(value, "id")).toBe(expected);
  });

  it.each([
    ["absent", undefined, "Korvane request is missing id."],
    ["null", null, "Korvane request is missing id."],
    ["empty", "", "Korvane request is missing id."],
    ["a boolean", true, "Korvane request is missing id."],
    ["not a finite number", Number.NaN, "Korvane request is missing id."],
    ["a dot", ".", "Korvane request has an invalid id: ."],
    ["two dots", "..", "Korvane request has an invalid id: .."],
  ])("refuses %s", (_name, value, message) => {
    expect(() => encodeIdSegment(value, "id")).toThrow(message);
  });
});
