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
