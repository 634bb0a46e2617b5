// The signed-in user, for page pieces deep inside the signed-in layout.
import { createContext, useContext } from "react";
import type { CurrentUser } from "../client/records";

export const CurrentUserContext = createContext<CurrentUser | null>(null);

export function useCurrentUser(): CurrentUser | null {
  return useContext(CurrentUserContext);
}
