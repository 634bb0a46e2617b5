// What a failed refresh-token command says about the system keychain: whether it could not be reached, refused
// the call, or the user dismissed its prompt. A read that fails never means that no token is kept, so none of
// these may end a session or clear the kept token.
export type KeychainFailure =
  // No keychain answered: no secret service on the session bus, the bus itself gone, or no answer in time.
  | "unreachable"
  // The keychain answered and would not do it: locked with no way to unlock it, access denied, no keyring.
  | "refused"
  // The keychain asked the user (to unlock it, or to make its keyring) and the user dismissed the prompt.
  | "dismissed"
  // The keychain had to ask the user and could not: no prompter to show its prompt.
  | "unasked"
  // Anything else, a stored secret that does not decode included.
  | "unknown";

// A keychain read: the token, no token at all, or a failure that says nothing of whether one is kept.
export type KeychainRead =
  { kind: "token"; token: string } | { kind: "none" } | { kind: "failed"; failure: KeychainFailure; error: unknown };

// Matched in this order against the error's message. The native commands prefix the keychain layer's own text
// with the step ("Failed to initialize secure storage: ", "Failed to read refresh token: "); opening the entry
// is where a keychain that is not there fails. The page's own time-out is "Timed out trying to … in secure
// desktop storage.".
const rules: readonly { failure: KeychainFailure; pattern: RegExp }[] = [
  { failure: "unasked", pattern: /keychain could not ask/i },
  { failure: "dismissed", pattern: /keychain was not unlocked|prompt was (dismissed|cancell?ed)|dismissed/i },
  {
    failure: "unreachable",
    pattern:
      /^failed to initialize secure storage:|could not be reached|ServiceUnknown|not provided by any \.service files|cannot autolaunch|could not connect|connection refused|NoReply|did not receive a reply|timeout was reached|timed out trying to .* in secure desktop storage/i,
  },
  {
    failure: "refused",
    pattern:
      /refused|IsLocked|is locked|AccessDenied|\bdenied\b|not allowed|NoSuchObject|no such (collection|keyring)/i,
  },
];

export function classifyKeychainFailure(error: unknown): KeychainFailure {
  const message = typeof error === "string" ? error : ((error as { message?: unknown } | null)?.message ?? undefined);
  if (typeof message !== "string") return "unknown";
  return rules.find((rule) => rule.pattern.test(message))?.failure ?? "unknown";
}

// The outcome of a keychain read command: what it answered, or how it failed.
export function keychainRead(answer: { value: unknown } | { error: unknown }): KeychainRead {
  if ("error" in answer) return { kind: "failed", failure: classifyKeychainFailure(answer.error), error: answer.error };
  return typeof answer.value === "string" ? { kind: "token", token: answer.value } : { kind: "none" };
}

const causes: Record<KeychainFailure, string> = {
  unreachable: "The system keychain could not be reached",
  refused: "The system keychain refused access",
  dismissed: "The system keychain's prompt was dismissed",
  unasked: "The system keychain could not ask for its password",
  unknown: "The system keychain failed",
};

// The sign-in form after a start whose kept sign-in could not be read.
export function restoreFailedMessage(failure: KeychainFailure): string {
  return `${causes[failure]}, so Korvane could not restore your sign-in. Sign in again.`;
}

// What a call that needed a new access token says when the keychain kept the renewal from starting: the
// session goes on, and the kept token with it.
export function renewalKeychainNotice(failure: KeychainFailure): string {
  const retry = failure === "dismissed" ? "Try again and allow access to the keychain." : "Try again.";
  return `${causes[failure]}, so your session could not be renewed. ${retry}`;
}

// A sign-in or registration whose tokens could not be kept: what happened first, the fixed text under it.
export function notKeptMessage(fixed: string, failure: KeychainFailure | null): string {
  if (failure === null) return fixed;
  const advice = failure === "dismissed" ? " Sign in again and allow access to the keychain." : "";
  return `${causes[failure]}, so Korvane cannot keep you signed in.${advice}\n${fixed}`;
}
