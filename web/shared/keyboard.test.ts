import { describe, expect, it } from "vitest";
import { isTabKey } from "./keyboard";

describe("isTabKey", () => {
  it.each([
    ["Tab as browsers report it", { key: "Tab", code: "Tab" }, true],
    ["Shift+Tab from WebKitGTK under X11", { key: "Unidentified", code: "Tab" }, true],
    ["Tab synthesized without a code", { key: "Tab", code: "" }, true],
    ["another unnamed key", { key: "Unidentified", code: "F13" }, false],
    ["a letter", { key: "t", code: "KeyT" }, false],
  ])("%s", (_name, event, expected) => {
    expect(isTabKey(event)).toBe(expected);
  });
});
