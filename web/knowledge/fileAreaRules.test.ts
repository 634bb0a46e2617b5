import { describe, expect, it } from "vitest";
import { keepUnchangedEntries, listingsToRefresh, visibleRowRange } from "./fileAreaRules";
import { suggestUsers, memberLabel } from "./memberRules";

describe("listingsToRefresh", () => {
  it.each([
    [
      "the parent listing only",
      ["workspace", "workspace/docs"],
      "workspace/docs/a.md",
      "workspace/docs",
      ["workspace/docs"],
    ],
    ["the nearest loaded ancestor", ["workspace"], "workspace/docs/a.md", "workspace/docs", ["workspace"]],
    ["the changed folder itself", ["workspace/docs"], "workspace/docs", "workspace", ["workspace/docs"]],
    [
      "a secret folder's sub-folder",
      ["strategy", "strategy/notes"],
      "folders/strategy/notes/x.md",
      "folders/strategy/notes",
      ["strategy/notes"],
    ],
    [
      "a secret folder's root when nearest",
      ["strategy"],
      "folders/strategy/notes/x.md",
      "folders/strategy/notes",
      ["strategy"],
    ],
    ["parent taken from the path", ["~/raw"], "~/raw/new.md", null, ["~/raw"]],
    ["slashes ignored", ["workspace/docs"], "/workspace/docs/a.md/", "/workspace/docs/", ["workspace/docs"]],
    ["nothing loaded above it", ["skills"], "workspace/a.md", "workspace", []],
  ])("%s", (_name, loaded, path, parent, expected) => {
    expect(listingsToRefresh(loaded, path, parent)).toEqual(expected);
  });
});

describe("member suggestions", () => {
  const users = [
    { id: "u1", email: "demo@korvane.local", full_name: "Demo User" },
    { id: "u2", email: "member@korvane.local", full_name: "Mia Member" },
    ...["a", "b", "c", "d", "e", "f"].map((letter) => ({
      id: `x${letter}`,
      email: `${letter}@team.example`,
      full_name: null,
    })),
  ];

  it.each([
    [
      "no member known by id and by e-mail in another case",
      [{ userId: "u1", email: "DEMO@korvane.local", role: "admin" }],
      "korvane",
      ["u2"],
    ],
    ["no member known only by user id", [{ userId: "u2", email: null, role: "reader" }], "korvane", ["u1"]],
    ["no member known only by e-mail", [{ userId: "u9", email: "member@korvane.local", role: "reader" }], "mia", []],
    ["at most five", [], " TEAM ", ["xa", "xb", "xc", "xd", "xe"]],
    ["by full name", [], "mia", ["u2"]],
    ["nothing for a blank text", [], "  ", []],
  ])("suggests %s", (_name, members, query, expected) => {
    expect(suggestUsers(users, members, query).map((user) => user.id)).toEqual(expected);
  });

  it.each([
    [
      "known by id, with a full name",
      { userId: "u2", email: null, role: "reader" },
      "Mia Member - member@korvane.local",
    ],
    [
      "known by e-mail",
      { userId: null, email: "member@korvane.local", role: "reader" },
      "Mia Member - member@korvane.local",
    ],
    ["unknown", { userId: "u9", email: null, role: "reader" }, "u9"],
  ])("labels a member %s", (_name, member, expected) => {
    expect(memberLabel(member, users)).toBe(expected);
  });
});

describe("visibleRowRange", () => {
  it.each([
    ["a run starting in view", 0, { start: 0, end: 12 }],
    ["a run scrolled 1,000 px up", -1000, { start: 31, end: 46 }],
    ["a run below the view", 500, { start: 0, end: 0 }],
    ["a run far above the view", -40_000, { start: 1000, end: 1000 }],
    ["the end of the run in view", -29_900, { start: 994, end: 1000 }],
  ])("%s", (_name, offsetTop, expected) => {
    // 1,000 rows of 30 px in a 300 px view, two more on each side.
    expect(visibleRowRange(offsetTop, 300, 30, 1000, 2)).toEqual(expected);
  });
});

describe("keepUnchangedEntries", () => {
  const entry = (path: string, size: number) => ({
    name: path,
    path,
    type: "document",
    size_bytes: size,
    updated_at: "t",
    content_type: "text/markdown",
  });

  it("hands on the old objects of unchanged entries and the new one of the changed entry", () => {
    const previous = [entry("a.md", 1), entry("b.md", 1), entry("c.md", 1)];
    const next = keepUnchangedEntries(previous, [
      entry("a.md", 1),
      entry("b.md", 2),
      entry("c.md", 1),
      entry("d.md", 1),
    ]);
    expect(next.map((item, index) => item === previous[index])).toEqual([true, false, true, false]);
    expect(next[1]!.size_bytes).toBe(2);
    expect(
      keepUnchangedEntries(
        previous,
        previous.map((item) => ({ ...item })),
      ),
    ).toBe(previous);
  });
});
