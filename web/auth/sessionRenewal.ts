// The rules of a renewal of the signed-in session, as a pure step: what each outcome of renewing the kept
// login means for the session and the call that waited.
import type { Renewal } from "../client/tokenRenewal";
import type { AuthResponse, SessionRenewal } from "./authSessionStore";
import { renewalKeychainNotice } from "./keychainFailure";
import { answerLostMessage, refreshFailureNotice } from "./refreshFailure";

export const sessionExpiredMessage = "Your session has expired. Sign in again.";

// What a renewal of the kept login comes to for the session: the answer to the call that waited, the login to
// take, the refresh token to revoke, and why the session ends should it end. `active`: the session the
// renewal began in has not ended meanwhile.
export type RenewalStep = {
  answer: Renewal;
  take: AuthResponse | null;
  revoke: string | null;
  endedBecause: string | null;
};

export function renewalStep(outcome: SessionRenewal, active: boolean): RenewalStep {
  const step: RenewalStep = { answer: { kind: "failed" }, take: null, revoke: null, endedBecause: null };
  // Ended as the session ended (a sign-out that began just after it): the login it got is revoked too.
  if (!active) return outcome.kind === "renewed" ? { ...step, revoke: outcome.response.tokens.refresh_token } : step;
  switch (outcome.kind) {
    case "abandoned":
      return step;
    case "failed":
      return { ...step, answer: { kind: "failed", notice: refreshFailureNotice(outcome.error) } };
    case "keychainFailed":
      return { ...step, answer: { kind: "failed", notice: renewalKeychainNotice(outcome.failure) } };
    case "ended":
      return {
        ...step,
        answer: { kind: "ended" },
        endedBecause: outcome.answerLost ? answerLostMessage : sessionExpiredMessage,
      };
    case "renewed":
      return {
        ...step,
        answer: { kind: "renewed", accessToken: outcome.response.tokens.access_token },
        take: outcome.response,
      };
  }
}
