// The texts the sign-in, registration and connect forms show for a failure.
import { formatErrorMessage } from "../shared/errorMessage";

function errorTextOf(value: unknown): string | null {
  if (typeof value !== "object" || value === null) return null;
  const { detail, message } = value as { detail?: unknown; message?: unknown };
  if (typeof detail === "string" && detail.trim()) return detail.trim();
  if (typeof message === "string" && message.trim()) return message.trim();
  return null;
}

// The `detail` (else `message`) of a JSON error body held in the text, whole or from its first "{" on.
export function extractJsonErrorText(text: string): string | null {
  try {
    return errorTextOf(JSON.parse(text));
  } catch {
    const start = text.indexOf("{");
    if (start < 0) return null;
    try {
      return errorTextOf(JSON.parse(text.slice(start)));
    } catch {
      return null;
    }
  }
}

export function formatAuthError(error: unknown, fallback: string): string {
  let text = formatErrorMessage(error).trim();
  text = extractJsonErrorText(text) ?? text;
  if (!text) return fallback;
  const lower = text.toLowerCase();
  // The browser's words for a request that never reached the server; the desktop's are read by
  // formatErrorMessage.
  if (lower === "failed to fetch" || lower.includes("networkerror")) return "Server could not be reached";
  if (lower.includes("invalid email or password")) return "Invalid email or password.";
  if (text.startsWith("{") || text.startsWith("[")) return fallback;
  return text;
}

// Trimmed and lower-cased, empty ones dropped, the first of duplicates kept, in order.
export function normalizeRegistrationDomains(domains: readonly unknown[]): string[] {
  const seen = new Set<string>();
  for (const domain of domains) {
    if (typeof domain !== "string") continue;
    const normalized = domain.trim().toLowerCase();
    if (normalized) seen.add(normalized);
  }
  return [...seen];
}

// Only a path inside the app is followed after sign-in: one leading "/", and not "//" or "/\",
// which a browser reads as another host.
export function safeRedirectPath(redirect: string | null): string | null {
  if (!redirect || !redirect.startsWith("/")) return null;
  if (redirect.startsWith("//") || redirect.startsWith("/\\")) return null;
  return redirect;
}
