// The one way every area of the page turns an error into display text.
export function formatErrorMessage(error: unknown): string {
  if (typeof error === "string") return error;
  if (typeof error === "object" && error !== null) {
    const { message, code } = error as { message?: unknown; code?: unknown };
    if (typeof message === "string" && message !== "") {
      const lower = message.toLowerCase();
      if (lower.includes("korvane health check failed") || lower.includes("error sending request for url")) {
        return "Server could not be reached";
      }
      const prefix = code === "backend_error" ? "Server Error" : typeof code === "string" ? code : "";
      if (!prefix) return message;
      // A direct HTTP error's message may already carry its code.
      return message.startsWith(`${prefix}: `) ? message : `${prefix}: ${message}`;
    }
  }
  return "Workspace request failed.";
}
