import type { CurrentUser } from "../client/records";
import { sessionStore, type SessionState } from "./session";
import { useStore } from "./useStore";

// A slice of the session; pass a selector defined outside the component (or memoised).
export function useSession<T>(selector: (state: SessionState) => T, isEqual?: (a: T, b: T) => boolean): T {
  return useStore(sessionStore, selector, isEqual);
}

const selectAccessToken = (state: SessionState) => state.accessToken;
const selectCurrentUser = (state: SessionState) => state.currentUser;

export function useAccessToken(): string | null {
  return useSession(selectAccessToken);
}

// The signed-in user record or null.
export function useCurrentUser(): CurrentUser | null {
  return useSession(selectCurrentUser);
}
