import { manualSignInAddressPattern, programFailureOf, type ProgramFailure } from "./programFailures";

// The one way every area of the page turns an error into display text.
export function formatErrorMessage(error: unknown): string {
  if (typeof error === "string") return error;
  if (typeof error === "object" && error !== null) {
    const { message, code } = error as { message?: unknown; code?: unknown };
    if (typeof message === "string" && message !== "") {
      if (programFailureOf(message) === "unsent") return "Server could not be reached";
      if (isOwnFailure(error)) return message;
      const prefix = code === "backend_error" ? "Server Error" : typeof code === "string" ? code : "";
      if (!prefix) return message;
      // A direct HTTP error's message may already carry its code.
      return message.startsWith(`${prefix}: `) ? message : `${prefix}: ${message}`;
    }
  }
  return "Workspace request failed.";
}

// Failures of the desktop program's own work, which no server answered: its bound on what it reads, and the
// steps of a sign-in that run on this computer (the browser it starts, the listener it waits on). They come as
// backend errors without a status, like a time-out or a dropped connection, which do concern the server and
// keep their "Server Error" label.
const ownFailures: ReadonlySet<ProgramFailure> = new Set([
  "answerBound",
  "noBrowser",
  "signInPageRefused",
  "signInTimedOut",
  "noListener",
] as const);

export function isOwnFailure(error: unknown): boolean {
  if (typeof error !== "object" || error === null) return false;
  const { message, code, status } = error as { message?: unknown; code?: unknown; status?: unknown };
  if (code !== "backend_error" || (status !== null && status !== undefined) || typeof message !== "string")
    return false;
  const failure = programFailureOf(message);
  return failure !== null && ownFailures.has(failure);
}

// The address a failed sign-in asks the user to open by hand, as a range of the shown text: the program made
// it for this sign-in, so it is shown whole for the user to copy.
export function manualSignInAddress(text: string): { start: number; end: number } | null {
  const marker = " sign-in. Open this URL manually: ";
  const found = manualSignInAddressPattern.exec(text);
  if (!found) return null;
  const start = text.indexOf(marker) + marker.length;
  return { start, end: start + found[1]!.length };
}

// The same text without a service code in front ("not_found: Document not found." reads "Document not
// found."), for places that show the message to the user rather than to someone chasing the fault.
// A backend error keeps its "Server Error" label: it says where the fault lies, not which code it had.
export function formatErrorMessageWithoutCode(error: unknown): string {
  const text = formatErrorMessage(error);
  if (typeof error !== "object" || error === null) return text;
  const { code } = error as { code?: unknown };
  if (typeof code !== "string" || code === "" || code === "backend_error") return text;
  return text.startsWith(`${code}: `) ? text.slice(code.length + 2) : text;
}
