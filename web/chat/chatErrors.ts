// How a failed turn reads in the chat, and which failures are the user's own stop.
import { formatErrorMessage } from "../shared/errorMessage";
import { chatErrorDisplay } from "./model/chatText";

export function chatErrorText(error: unknown): string {
  return chatErrorDisplay(formatErrorMessage(error));
}

export function isStopError(error: unknown): boolean {
  return error instanceof Error && error.name === "AbortError";
}
