// The desktop program's own failure texts that the page decides on, in one list with the native side: the
// native tests make the program write each of these texts and check that it reads as the kind listed for it
// here (native/tests/lib/program_failures_test.cpp), so a text changed on one side fails there. The first
// entry that matches decides.
import list from "./programFailures.json";

const kinds = [
  // The server had the whole request; the connection ended before its answer.
  "sentUnanswered",
  // The request never reached the server.
  "unsent",
  // A sign-in, registration or refresh answer that does not read as a login.
  "invalidAuthAnswer",
  // The program's own work, which no server answered: its bound on what it reads, and the steps of a
  // sign-in that run on this computer.
  "answerBound",
  "noBrowser",
  "signInPageRefused",
  "signInTimedOut",
  "noListener",
] as const;

export type ProgramFailure = (typeof kinds)[number];

export function isProgramFailure(kind: string): kind is ProgramFailure {
  return kinds.some((known) => known === kind);
}

const failures = list.failures.flatMap(({ kind, pattern, flags }) =>
  isProgramFailure(kind) ? [{ kind, pattern: new RegExp(pattern, flags ?? "") }] : [],
);

// The kind of failure a desktop error's message tells of, or null for any other text.
export function programFailureOf(message: string): ProgramFailure | null {
  return failures.find(({ pattern }) => pattern.test(message))?.kind ?? null;
}

// The bound an answer went past, as the program wrote it ("8 MiB"), or null for any other text.
export function answerBoundOf(message: string): string | null {
  const bound = failures.find(({ kind }) => kind === "answerBound")?.pattern.exec(message);
  return bound && programFailureOf(message) === "answerBound" ? (bound[1] ?? null) : null;
}

export const manualSignInAddressPattern = new RegExp(list.manualSignInAddress);
