import { describe, expect, it } from "vitest";
import { chatErrorDisplay, errorDetailsText, titleFromPrompt, upsertSummary } from "./chatText";

describe("titleFromPrompt", () => {
  it.each([
    ["blank gives New chat", "  \n\t ", "New chat"],
    ["runs of white space collapse", "  plan \n the   launch ", "plan the launch"],
    ["80 characters stay whole", "a".repeat(80), "a".repeat(80)],
    ["100 characters cut to 77 and an ellipsis", "b".repeat(100), `${"b".repeat(77)}...`],
    ["trailing spaces before the cut are dropped", `${"c".repeat(76)}  ${"d".repeat(30)}`, `${"c".repeat(76)}...`],
  ])("%s", (_name, prompt, expected) => {
    expect(titleFromPrompt(prompt)).toBe(expected);
  });
});

describe("chatErrorDisplay", () => {
  it.each([
    ["empty text", "   ", "There was an error trying to reach the AI server."],
    ["provider error in any case", "Provider Returned Error: 502", "Upstream error"],
    ["rate-limited upstream", "Model is temporarily rate-limited upstream", "Upstream error"],
    ["upstream and rate limited apart", "upstream said: rate limited", "Upstream error"],
    ["upstream alone stays", "upstream timeout", "upstream timeout"],
    ["response.failed", "event response.failed received", "There was an error trying to reach the AI server."],
    [
      "stream ended",
      "Chat stream ended before a final conversation",
      "There was an error trying to reach the AI server.",
    ],
    ["anything else stays, trimmed", "  Quota exceeded. ", "Quota exceeded."],
  ])("%s", (_name, message, expected) => {
    expect(chatErrorDisplay(message)).toBe(expected);
  });

  it("reads an object's message from stored details", () => {
    expect(errorDetailsText({ message: "provider returned error" })).toBe("Upstream error");
  });
});

describe("upsertSummary", () => {
  it("replaces the row with the same id and keeps newest first", () => {
    const list = [
      { id: "a", title: "A", created_at: "2026-01-01T00:00:00Z", updated_at: "2026-01-03T00:00:00Z" },
      { id: "b", title: "B", created_at: "2026-01-01T00:00:00Z", updated_at: "2026-01-02T00:00:00Z" },
    ];
    const next = upsertSummary(list, {
      id: "b",
      title: "B2",
      created_at: "2026-01-01T00:00:00Z",
      updated_at: "2026-01-04T00:00:00Z",
    });
    expect(next.map((row) => `${row.id}:${row.title}`)).toEqual(["b:B2", "a:A"]);
  });
});
