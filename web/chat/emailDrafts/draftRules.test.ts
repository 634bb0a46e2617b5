import { describe, expect, it } from "vitest";
import { KorvaneHttpError } from "../../client/httpError";
import { draftNoticeSubject, loadErrorText, messageOf, splitAddresses, stagedDrafts } from "./draftRules";

describe("splitAddresses", () => {
  it.each([
    {
      name: "comma, semicolon and an empty part",
      text: "a@x.io, b@x.io; ;c@x.io",
      parts: ["a@x.io", "b@x.io", "c@x.io"],
    },
    { name: "double semicolon", text: "a@x.io;;b@x.io", parts: ["a@x.io", "b@x.io"] },
    { name: "blank", text: "  ", parts: [] },
  ])("$name", ({ text, parts }) => {
    expect(splitAddresses(text)).toEqual(parts);
  });

  it("keeps the subject and body as typed", () => {
    expect(
      messageOf({ to: "a@x.io", cc: "", bcc: "b@x.io;", subject: " Hi ", body: " body\n", renderedPreviewHtml: "" }),
    ).toEqual({
      to: ["a@x.io"],
      cc: [],
      bcc: ["b@x.io"],
      subject: " Hi ",
      body: " body\n",
    });
  });
});

describe("loadErrorText", () => {
  it.each([
    {
      name: "401",
      error: new KorvaneHttpError("x", 401),
      text: "Email draft access expired. Sign in again, then reopen the composer.",
    },
    {
      name: "403",
      error: new KorvaneHttpError("x", 403),
      text: "Email draft access expired. Sign in again, then reopen the composer.",
    },
    {
      name: "404",
      error: new KorvaneHttpError("x", 404),
      text: "This conversation's email drafts are no longer available.",
    },
    { name: "500 with message", error: new KorvaneHttpError("server_error: boom", 500), text: "server_error: boom" },
    {
      name: "500 without message",
      error: new KorvaneHttpError("", 500),
      text: "Korvane could not load the email drafts.",
    },
    {
      name: "network",
      error: new TypeError("Failed to fetch"),
      text: "Korvane could not reach the email draft service. Check your connection and reopen the composer.",
    },
    { name: "other", error: new Error("odd"), text: "Korvane could not load the email drafts." },
  ])("$name", ({ error, text }) => {
    expect(loadErrorText(error)).toBe(text);
  });
});

it("keeps only staged drafts", () => {
  const answer = {
    drafts: [
      { id: "a", status: "staged" },
      { id: "b", status: "sent" },
    ],
  };
  expect(stagedDrafts(answer).map((d) => d.id)).toEqual(["a"]);
  expect(stagedDrafts(undefined)).toEqual([]);
});

it.each([
  { message: "Prepared email draft: Q3 update", subject: "Q3 update" },
  { message: "Drafted an e-mail", subject: "Drafted an e-mail" },
  { message: undefined, subject: "Draft email" },
])("notice subject of $message", ({ message, subject }) => {
  expect(draftNoticeSubject(message)).toBe(subject);
});
