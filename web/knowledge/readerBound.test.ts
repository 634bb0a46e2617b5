import { describe, expect, it } from "vitest";
import { readerBoundMessage } from "./readerBound";

const answerCap =
  "Korvane request failed: the server's answer is larger than 8 MiB, the most the desktop program reads";

describe("readerBoundMessage", () => {
  it.each<[string, unknown, string | null]>([
    [
      "the program's answer bound, with its size",
      { code: "backend_error", message: answerCap, status: null },
      "This file is too large for the reader: the server's answer for it is larger than 8 MiB, the most the desktop program reads.",
    ],
    ["the same words from the server, with a status", { code: "backend_error", message: answerCap, status: 500 }, null],
    [
      "another failure of the program's own",
      { code: "backend_error", message: "Korvane request timed out", status: null },
      null,
    ],
    ["a missing document", { code: "not_found", message: "Document not found.", status: 404 }, null],
    ["a text", answerCap, null],
  ])("%s", (_name, error, expected) => {
    expect(readerBoundMessage(error)).toBe(expected);
  });
});
