import { describe, expect, it } from "vitest";
import { liveSyncOf, type ReaderDocument } from "./documentCommands";

describe("liveSyncOf", () => {
  it.each<[string, ReaderDocument["metadata"], boolean]>([
    ["on", { live_sync: true }, true],
    ["off", { live_sync: false }, false],
    ["a text that says true", { live_sync: "true" }, false],
    ["no flag", { content_type: "text/html" }, false],
    ["no metadata", undefined, false],
    ["null metadata", null, false],
    ["metadata that is a list", [{ live_sync: true }], false],
  ])("%s", (_name, metadata, expected) => {
    expect(liveSyncOf({ metadata })).toBe(expected);
  });
});
