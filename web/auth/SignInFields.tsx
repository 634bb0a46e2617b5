// The e-mail and password fields shared by the sign-in screen and the login dialog.
import { useEffect, useRef } from "react";
import { useFirstFieldFocus } from "./useFirstFieldFocus";

export const workEmailPlaceholder = "name@company.com";

export type SignInFieldsProps = {
  disabled: boolean;
  email: string;
  onEmailChange: (email: string) => void;
  onPasswordChange: (password: string) => void;
  password: string;
  // On mounting, the focus goes to the e-mail field, its kept text selected.
  focusEmail?: boolean;
  // The form shows a failure: when it comes at the end of a sign-in, the password tried is selected.
  failed?: boolean;
};

export function SignInFields(props: SignInFieldsProps) {
  const { disabled, email, onEmailChange, onPasswordChange, password, focusEmail = false, failed = false } = props;
  const emailRef = useRef<HTMLInputElement>(null);
  const passwordRef = useRef<HTMLInputElement>(null);
  // The e-mail kept from the last sign-in may not be the next user's: the one who types replaces it, and the
  // one it belongs to goes on with Tab.
  useFirstFieldFocus(emailRef, focusEmail && !disabled);
  // A sign-in that failed leaves the fields enabled again: what the user types next replaces the password
  // tried rather than being added to it.
  const wasDisabled = useRef(disabled);
  useEffect(() => {
    const finished = wasDisabled.current && !disabled;
    wasDisabled.current = disabled;
    const input = passwordRef.current;
    if (!finished || !failed || !input || input.value === "") return;
    input.focus();
    input.select();
  }, [disabled, failed]);
  return (
    <>
      <label htmlFor="login-email">Email</label>
      <input
        ref={emailRef}
        id="login-email"
        type="email"
        autoComplete="email"
        placeholder={workEmailPlaceholder}
        value={email}
        disabled={disabled}
        onChange={(event) => onEmailChange(event.target.value)}
      />
      <label htmlFor="login-password">Password</label>
      <input
        ref={passwordRef}
        id="login-password"
        type="password"
        autoComplete="current-password"
        placeholder="Enter your password"
        value={password}
        disabled={disabled}
        onChange={(event) => onPasswordChange(event.target.value)}
      />
    </>
  );
}
