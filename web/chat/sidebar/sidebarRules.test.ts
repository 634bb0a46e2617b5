import { describe, expect, it } from "vitest";
import {
  compareProjectNames,
  conversationMenuHeight,
  conversationMenuWidth,
  conversationStatus,
  groupConversations,
  parseExpandedGroups,
  placeMenu,
  projectMenuHeight,
  projectMenuWidth,
  shortDate,
  shownRowCount,
  sortProjects,
} from "./sidebarRules";

const project = (id: string, name: string) => ({ id, name, user_id: "u", created_at: "", updated_at: "" });
const conversation = (id: string, projectId: string | null, updatedAt: string) => ({
  id,
  project_id: projectId,
  title: id,
  created_at: updatedAt,
  updated_at: updatedAt,
});

describe("project names", () => {
  it.each([
    { name: "case only", a: "alpha", b: "ALPHA", equal: true },
    { name: "accents only", a: "Résumé", b: "resume", equal: true },
    { name: "different words", a: "alpha", b: "beta", equal: false },
  ])("$name", ({ a, b, equal }) => {
    expect(compareProjectNames(a, b) === 0).toBe(equal);
  });

  it("sorts in locale order, not code-point order", () => {
    const sorted = sortProjects([
      project("1", "zeta"),
      project("2", "Émile"),
      project("3", "apple"),
      project("4", "Beta"),
    ]);
    expect(sorted.map((p) => p.name)).toEqual(["apple", "Beta", "Émile", "zeta"]);
  });
});

describe("groupConversations", () => {
  it("puts unfiled first, then projects by name, each newest first", () => {
    const groups = groupConversations(
      [
        conversation("old", null, "2026-01-01T00:00:00Z"),
        conversation("new", null, "2026-03-01T00:00:00Z"),
        conversation("inB", "pb", "2026-02-01T00:00:00Z"),
        conversation("noProject", undefined as unknown as null, "2026-02-01T00:00:00Z"),
      ],
      [project("pb", "b"), project("pa", "A")],
    );
    expect(groups.map((g) => [g.key, g.name, g.conversations.map((c) => c.id)])).toEqual([
      ["unfiled", "Conversations", ["new", "noProject", "old"]],
      ["pa", "A", []],
      ["pb", "b", ["inB"]],
    ]);
  });

  it("shows a conversation of an unknown project under Conversations rather than hiding it", () => {
    const [unfiled] = groupConversations([conversation("c", "gone", "2026-01-01T00:00:00Z")], []);
    expect(unfiled!.conversations.map((c) => c.id)).toEqual(["c"]);
  });
});

describe("paging", () => {
  it.each([
    { presses: 0, shown: 30 },
    { presses: 1, shown: 80 },
    { presses: 2, shown: 85 },
    { presses: 3, shown: 85 },
  ])("85 rows after $presses presses show $shown", ({ presses, shown }) => {
    expect(shownRowCount(85, presses)).toBe(shown);
  });

  it("shows a short group whole", () => {
    expect(shownRowCount(4, 0)).toBe(4);
  });
});

describe("placeMenu", () => {
  const viewport = { width: 1000, height: 800 };
  it.each([
    {
      name: "downward below a trigger near the top",
      trigger: { top: 100, bottom: 120, right: 300 },
      width: projectMenuWidth,
      height: projectMenuHeight,
      expected: { left: 172, top: 126, upward: false },
    },
    {
      name: "upward near the bottom",
      trigger: { top: 760, bottom: 780, right: 300 },
      width: conversationMenuWidth,
      height: conversationMenuHeight(2),
      expected: { left: 118, bottom: 46, upward: true },
    },
    {
      name: "kept 8 px inside the left edge",
      trigger: { top: 100, bottom: 120, right: 50 },
      width: conversationMenuWidth,
      height: conversationMenuHeight(0),
      expected: { left: 8, top: 126, upward: false },
    },
    {
      name: "kept 8 px inside the right edge",
      trigger: { top: 100, bottom: 120, right: 1200 },
      width: projectMenuWidth,
      height: projectMenuHeight,
      expected: { left: 864, top: 126, upward: false },
    },
    {
      name: "downward when there is less room above than below, clamped to the bottom",
      trigger: { top: 300, bottom: 320, right: 300 },
      width: conversationMenuWidth,
      height: conversationMenuHeight(20),
      expected: { left: 118, top: 8, upward: false },
    },
    {
      name: "upward with many projects, its top kept inside the window",
      trigger: { top: 600, bottom: 620, right: 300 },
      width: conversationMenuWidth,
      height: conversationMenuHeight(20),
      expected: { left: 118, bottom: 0, upward: true },
    },
  ])("$name", ({ trigger, width, height, expected }) => {
    expect(placeMenu(trigger, width, height, viewport)).toEqual(expected);
  });

  it("estimates 480 px for the conversation menu with 10 projects", () => {
    expect(conversationMenuHeight(10)).toBe(480);
  });
});

describe("parseExpandedGroups", () => {
  it.each([
    { name: "missing", stored: null, groups: [] },
    { name: "malformed", stored: "{not json", groups: [] },
    { name: "not an array", stored: '{"unfiled":true}', groups: [] },
    { name: "array with junk", stored: '["unfiled", 3, "p1"]', groups: ["unfiled", "p1"] },
  ])("$name", ({ stored, groups }) => {
    expect([...parseExpandedGroups(stored)]).toEqual(groups);
  });
});

describe("conversationStatus", () => {
  it.each([
    { name: "by mapped key", map: { c: "k" }, statuses: { k: "streaming", c: "error" }, status: "streaming" },
    { name: "by id", map: {}, statuses: { c: "error" }, status: "error" },
    { name: "by conversation: id", map: {}, statuses: { "conversation:c": "done-unread" }, status: "done-unread" },
    { name: "none", map: { c: "k" }, statuses: {}, status: undefined },
  ])("$name", ({ map, statuses, status }) => {
    expect(conversationStatus("c", map as Record<string, string>, statuses as Record<string, string>)).toBe(status);
  });
});

describe("shortDate", () => {
  it("writes a short month and day, nothing for an invalid date", () => {
    expect(shortDate("2026-03-05T12:00:00Z", "en-US")).toBe("Mar 5");
    expect(shortDate("not a date", "en-US")).toBe("");
  });

  // Rows in this order: each locale keeps its own format, whichever was asked for before.
  it.each([
    { locale: "en-US", value: "2026-03-05T12:00:00Z", text: "Mar 5" },
    { locale: "de-DE", value: "2026-03-05T12:00:00Z", text: "5. März" },
    { locale: "en-US", value: "2026-11-20T12:00:00Z", text: "Nov 20" },
    { locale: "fr-FR", value: "2026-11-20T12:00:00Z", text: "20 nov." },
  ])("$locale: $text", ({ locale, value, text }) => {
    expect(shortDate(value, locale)).toBe(text);
  });
});
