// The reader's words for a document too large for it: the desktop program reads a document's answer only up to
// its bound, and a failed read of that kind is the file's size, not a fault to try again.
import { formatErrorMessageWithoutCode, isOwnFailure } from "../shared/errorMessage";
import { answerBoundOf } from "../shared/programFailures";

// The text that says so, or null for any other failure.
export function readerBoundMessage(error: unknown): string | null {
  if (!isOwnFailure(error)) return null;
  const bound = answerBoundOf((error as { message: string }).message);
  if (bound === null) return null;
  return `This file is too large for the reader: the server's answer for it is larger than ${bound}, the most the desktop program reads.`;
}

// What the reader shows for a document it could not read: the service's message without its code, or the
// reader's own words for its bound.
export function documentReadFailure(error: unknown): string {
  return readerBoundMessage(error) ?? formatErrorMessageWithoutCode(error);
}
