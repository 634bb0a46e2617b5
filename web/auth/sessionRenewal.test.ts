import { describe, expect, it } from "vitest";
import type { SessionRenewal } from "./authSessionStore";
import { answerLostMessage } from "./refreshFailure";
import { renewalStep, sessionExpiredMessage } from "./sessionRenewal";

const user = { id: "u1", email: "ada@example.com", full_name: null, role: "member", is_active: true, created_at: "t" };
const response = {
  tokens: { access_token: "kat_2", refresh_token: "krt_2", expires_in: 900, token_type: "bearer" },
  user,
};
const nothing = { take: null, revoke: null, endedBecause: null };

describe("renewalStep", () => {
  it.each<[string, SessionRenewal, boolean, ReturnType<typeof renewalStep>]>([
    [
      "a renewed login is taken",
      { kind: "renewed", response },
      true,
      { ...nothing, answer: { kind: "renewed", accessToken: "kat_2" }, take: response },
    ],
    // A sign-out began just after it: the new login is revoked, never taken.
    [
      "a login renewed after the session ended",
      { kind: "renewed", response },
      false,
      { ...nothing, answer: { kind: "failed" }, revoke: "krt_2" },
    ],
    [
      "a refused token",
      { kind: "ended", answerLost: false },
      true,
      { ...nothing, answer: { kind: "ended" }, endedBecause: sessionExpiredMessage },
    ],
    [
      "a token refused after a lost answer",
      { kind: "ended", answerLost: true },
      true,
      { ...nothing, answer: { kind: "ended" }, endedBecause: answerLostMessage },
    ],
    [
      "a refusal after the session ended",
      { kind: "ended", answerLost: false },
      false,
      { ...nothing, answer: { kind: "failed" } },
    ],
    [
      "a passing fault",
      { kind: "failed", error: { code: "backend_error", message: "Down.", status: 503 } },
      true,
      {
        ...nothing,
        answer: { kind: "failed", notice: "The server is unavailable and could not renew your session. Try again." },
      },
    ],
    [
      "a keychain that could not be reached",
      { kind: "keychainFailed", failure: "unreachable" },
      true,
      {
        ...nothing,
        answer: {
          kind: "failed",
          notice: "The system keychain could not be reached, so your session could not be renewed. Try again.",
        },
      },
    ],
    [
      "a sign-out meanwhile",
      { kind: "abandoned", tokens: response.tokens },
      true,
      { ...nothing, answer: { kind: "failed" } },
    ],
  ])("%s", (_name, outcome, active, step) => {
    expect(renewalStep(outcome, active)).toEqual(step);
  });
});
