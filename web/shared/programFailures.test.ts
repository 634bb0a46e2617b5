import { describe, expect, it } from "vitest";
import list from "./programFailures.json";
import { isProgramFailure, programFailureOf } from "./programFailures";

const url = "http://127.0.0.1:8000/v1/auth/refresh";

describe("programFailureOf", () => {
  it("knows every kind the list names", () => {
    expect(list.failures.map(({ kind }) => kind).filter((kind) => !isProgramFailure(kind))).toEqual([]);
  });

  it.each<[string, string, string | null]>([
    [
      "a request the server had, before a request never sent",
      `Korvane request failed: error sending request for url (${url}): the request was sent, but the connection ended before an answer: reset`,
      "sentUnanswered",
    ],
    [
      "a request never sent",
      `Korvane request failed: error sending request for url (${url}): Couldn't connect to server`,
      "unsent",
    ],
    ["a sign-in answer that is no login", "Korvane returned invalid auth JSON", "invalidAuthAnswer"],
    ["the same words inside another text as nothing", "The server said: Korvane returned invalid auth JSON", null],
    ["a time-out as nothing of the program's own", "Korvane request timed out", null],
    ["a server's message as nothing", "Invalid email or password", null],
  ])("reads %s", (_name, message, failure) => {
    expect(programFailureOf(message)).toBe(failure);
  });
});
