import { describe, expect, it } from "vitest";
import { listingsToRefresh } from "./fileAreaRules";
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
