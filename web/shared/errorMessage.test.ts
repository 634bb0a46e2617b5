import { describe, expect, it } from "vitest";
import { KorvaneHttpError } from "../client/httpError";
import { formatErrorMessage, formatErrorMessageWithoutCode, manualSignInAddress } from "./errorMessage";

const answerCap =
  "Korvane request failed: the server's answer is larger than 8 MiB, the most the desktop program reads";
const signInUrl = "http://127.0.0.1:8000/oauth/authorize?response_type=code&client_id=korvane&state=s.1";
const noBrowser = `Failed to open browser for MCP sign-in. Open this URL manually: ${signInUrl}. Launch attempts: open failed: No such file or directory; system opener failed: the system did not accept the URL; xdg-open exited with status 4`;

// The texts as the desktop program writes them (native/tests/lib/program_failures_test.cpp holds it to the list).
const sentUnanswered =
  "Korvane request failed: error sending request for url (http://127.0.0.1:8000/v1/chat-conversations): the request was sent, but the connection ended before an answer: Empty reply from server";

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
    [
      "the program's own answer bound without a server label",
      { code: "backend_error", message: answerCap, status: null },
      answerCap,
    ],
    [
      "the program's own browser failure without a server label",
      { code: "backend_error", message: noBrowser, status: null },
      noBrowser,
    ],
    [
      "the program's own sign-in wait without a server label",
      {
        code: "backend_error",
        message: "Timed out waiting for the MCP sign-in to finish in the browser.",
        status: null,
      },
      "Timed out waiting for the MCP sign-in to finish in the browser.",
    ],
    [
      "a server's answer that reads like the program's own as a server error",
      { code: "backend_error", message: noBrowser, status: 502 },
      `Server Error: ${noBrowser}`,
    ],
    [
      "a request the server had, whose answer never came, as a server error",
      { code: "backend_error", message: sentUnanswered, status: null },
      `Server Error: ${sentUnanswered}`,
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
    ["the program's own answer bound as it is", { code: "backend_error", message: answerCap, status: null }, answerCap],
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

describe("manualSignInAddress", () => {
  it.each<[string, string, string | null]>([
    ["the address of a failed browser start", noBrowser, signInUrl],
    [
      "an address at the end",
      `Failed to open browser for Outlook sign-in. Open this URL manually: ${signInUrl}.`,
      signInUrl,
    ],
    ["no address in another failure", "Timed out waiting for the MCP sign-in to finish in the browser.", null],
    ["none in a server's error", `Server Error: ${noBrowser}`, null],
  ])("finds %s", (_, text, address) => {
    const range = manualSignInAddress(text);
    expect(range && text.slice(range.start, range.end)).toBe(address);
  });
});
