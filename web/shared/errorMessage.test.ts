import { describe, expect, it } from "vitest";
import { KorvaneHttpError } from "../client/httpError";
import { formatErrorMessage, formatErrorMessageWithoutCode } from "./errorMessage";

describe("formatErrorMessage", () => {
  it.each<[string, unknown, string]>([
    ["a text unchanged", "Enter your Korvane URL.", "Enter your Korvane URL."],
    [
      "a backend error as a server error",
      { code: "backend_error", message: "Korvane request timed out", status: null },
      "Server Error: Korvane request timed out",
    ],
    [
      "another code as its prefix",
      { code: "unauthorized", message: "Invalid email or password", status: 401 },
      "unauthorized: Invalid email or password",
    ],
    [
      "a failed health check as unreachable",
      { code: "backend_error", message: "Korvane health check failed: error sending request for url (x)" },
      "Server could not be reached",
    ],
    [
      "a failed send as unreachable",
      { code: "backend_error", message: "Korvane request failed: Error Sending Request For Url (x)" },
      "Server could not be reached",
    ],
    [
      "a direct HTTP error without its code twice",
      new KorvaneHttpError("invalid_credentials: Invalid email or password", 401, "invalid_credentials"),
      "invalid_credentials: Invalid email or password",
    ],
    ["an Error by its message", new Error("Enter a valid Korvane URL."), "Enter a valid Korvane URL."],
    ["an empty message as unknown", { code: "backend_error", message: "" }, "Workspace request failed."],
    ["null as unknown", null, "Workspace request failed."],
    ["a number as unknown", 42, "Workspace request failed."],
  ])("formatErrorMessage shows %s", (_, error, shown) => {
    expect(formatErrorMessage(error)).toBe(shown);
  });
});

describe("formatErrorMessageWithoutCode", () => {
  it.each<[string, unknown, string]>([
    [
      "a native error without its code",
      { code: "not_found", message: "Document not found.", status: 404 },
      "Document not found.",
    ],
    [
      "a direct HTTP error without the code its message carries",
      new KorvaneHttpError("not_found: Document not found.", 404, "not_found"),
      "Document not found.",
    ],
    [
      "a backend error with its label",
      { code: "backend_error", message: "Korvane request timed out" },
      "Server Error: Korvane request timed out",
    ],
    ["a message that only starts like a code", { code: "not_found", message: "not_found_x" }, "not_found_x"],
    ["a text unchanged", "forbidden: no", "forbidden: no"],
    [
      "an unreachable server as such",
      { code: "backend_error", message: "error sending request for url" },
      "Server could not be reached",
    ],
    ["an unknown value as unknown", undefined, "Workspace request failed."],
  ])("shows %s", (_, error, shown) => {
    expect(formatErrorMessageWithoutCode(error)).toBe(shown);
  });
});
