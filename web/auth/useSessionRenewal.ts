// While signed in, a call that found the access token expired renews it from the kept refresh token. A
// refresh token that is no longer valid, or a renewed token refused in turn, ends the session as a sign-out
// ends it, and the sign-in screen says why; a passing fault leaves the session as it is, and the call that
// waited says what kept it from going on.
import { useCallback, useEffect, useLayoutEffect, useRef } from "react";
import { authLogout } from "../client/wrappers/auth";
import { setAccessTokenRenewer } from "../client/tokenRenewal";
import { formatErrorMessage } from "../shared/errorMessage";
import * as session from "../shared/session";
import { renewPersistedAuthSession, type AuthResponse } from "./authSessionStore";
import { renewalStep, sessionExpiredMessage } from "./sessionRenewal";

export type SessionRenewalHooks = {
  // The renewed login, taken into the session before the waiting calls are retried.
  renewed: (response: AuthResponse) => void;
  // The session ends as an expired one, with the sign-in screen's message.
  expired: (message: string) => void;
  log: (step: string, details?: Record<string, unknown>, level?: "info" | "warn") => void;
};

// Installs the renewal for the session now signed in; the returned function ends it, after which nothing the
// renewal got is taken.
export function installSessionRenewal(hooks: SessionRenewalHooks): () => void {
  let active = true;
  let endedBecause = sessionExpiredMessage;
  const stop = () => {
    active = false;
    remove();
  };
  const remove = setAccessTokenRenewer({
    currentToken: session.getAccessToken,
    renew: async () => {
      const outcome = await renewPersistedAuthSession();
      const step = renewalStep(outcome, active);
      if (step.revoke !== null) {
        authLogout(step.revoke).catch((error: unknown) =>
          hooks.log("renewAccessToken:revoke-failed", { message: formatErrorMessage(error) }, "warn"),
        );
      }
      if (!active) return step.answer;
      if (outcome.kind === "failed") hooks.log("renewAccessToken:failed", undefined, "warn");
      if (outcome.kind === "keychainFailed") {
        hooks.log("renewAccessToken:keychain-failed", { failure: outcome.failure }, "warn");
      }
      if (outcome.kind === "ended") hooks.log("renewAccessToken:ended", { answerLost: outcome.answerLost }, "warn");
      if (step.endedBecause !== null) endedBecause = step.endedBecause;
      if (step.take !== null) {
        hooks.renewed(step.take);
        hooks.log("renewAccessToken:restored");
      }
      return step.answer;
    },
    expire: () => {
      stop();
      hooks.log("renewAccessToken:session-expired", undefined, "warn");
      hooks.expired(endedBecause);
    },
  });
  return stop;
}

// The renewal installed while `signedIn`; the returned function ends the one installed now (a sign-out's
// first step), and is the same function at every render.
export function useSessionRenewal(signedIn: boolean, hooks: SessionRenewalHooks): () => void {
  const hooksRef = useRef(hooks);
  useLayoutEffect(() => {
    hooksRef.current = hooks;
  });
  const stopRef = useRef<() => void>(() => {});
  useEffect(() => {
    if (!signedIn) return;
    const stop = installSessionRenewal({
      renewed: (response) => hooksRef.current.renewed(response),
      expired: (message) => hooksRef.current.expired(message),
      log: (...args) => hooksRef.current.log(...args),
    });
    stopRef.current = stop;
    return stop;
  }, [signedIn]);
  return useCallback(() => stopRef.current(), []);
}
