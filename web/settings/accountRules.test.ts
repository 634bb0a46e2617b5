import { describe, expect, it } from "vitest";
import { initialAccountName, nameFromEmail, normalizeInviteEmail } from "./accountRules";
import { scopeSummary } from "./scopeLabels";

describe("nameFromEmail", () => {
  it.each([
    ["dots and hyphens", "mary-ann.lee@example.com", "Mary Ann Lee"],
    ["underscores and hyphens", "j_doe-smith@example.com", "J Doe Smith"],
    ["runs of separators and the rest kept as typed", "..mcDonald__x@example.com", "McDonald X"],
    ["no at sign", "solo", "Solo"],
    ["nothing", "", ""],
  ])("%s", (_name, email, expected) => {
    expect(nameFromEmail(email)).toBe(expected);
  });

  it.each([
    ["a stored name, trimmed", { email: "a@b.c", full_name: "  Ada Lovelace " }, "Ada Lovelace"],
    ["a blank stored name falls back to the e-mail", { email: "ada.l@b.c", full_name: "  " }, "Ada L"],
    ["no user", null, ""],
  ])("initial name from %s", (_name, user, expected) => {
    expect(initialAccountName(user)).toBe(expected);
  });
});

describe("normalizeInviteEmail", () => {
  it.each([
    ["surrounding blanks and capitals", "  New.Person@Example.COM ", "new.person@example.com"],
    ["already plain", "a@b.c", "a@b.c"],
  ])("%s", (_name, typed, expected) => {
    expect(normalizeInviteEmail(typed)).toBe(expected);
  });
});

describe("scopeSummary", () => {
  it.each([
    [
      "a labelled Google scope and an unknown one",
      "google",
      ["https://www.googleapis.com/auth/gmail.readonly", "https://example.com/custom"],
      "Gmail read, https://example.com/custom",
    ],
    [
      "bare openid",
      "google",
      ["openid", "https://www.googleapis.com/auth/calendar"],
      "OpenID identity, Calendar full access",
    ],
    ["a bare Google scope name is not a known identifier", "google", ["gmail.readonly"], "gmail.readonly"],
    [
      "Microsoft scopes",
      "microsoft",
      ["User.Read", "Mail.Send", "offline_access"],
      "Signed-in user profile, Mail send, Offline access",
    ],
    ["no Google scopes", "google", [], "No Google scopes granted yet."],
    ["no Outlook status", "microsoft", null, "No Outlook scopes granted yet."],
    ["a key of the object prototype is not a label", "microsoft", ["toString"], "toString"],
  ] as const)("%s", (_name, provider, scopes, expected) => {
    expect(scopeSummary(provider, scopes as string[] | null)).toBe(expected);
  });
});
