// Whether the sign-in dialog is open. It opens on a request from any area or when a protected route sent
// the user to sign in, and closes on sign-in, on dismissal and on the way to the registration page.
import { createStore } from "../shared/store";

export const loginDialogStore = createStore({ open: false });

export function openLoginDialog(): void {
  loginDialogStore.setState((state) => (state.open ? state : { open: true }));
}

export function closeLoginDialog(): void {
  loginDialogStore.setState((state) => (state.open ? { open: false } : state));
}
