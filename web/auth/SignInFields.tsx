// The e-mail and password fields shared by the sign-in screen and the login dialog.
import { useEffect, useRef } from "react";

export const workEmailPlaceholder = "name@company.com";

export type SignInFieldsProps = {
  disabled: boolean;
  email: string;
  onEmailChange: (email: string) => void;
  onPasswordChange: (password: string) => void;
  password: string;
  // On mounting, the focus goes to the first field that is still empty.
  focusFirstEmpty?: boolean;
};

export function SignInFields(props: SignInFieldsProps) {
  const { disabled, email, onEmailChange, onPasswordChange, password, focusFirstEmpty = false } = props;
  const emailRef = useRef<HTMLInputElement>(null);
  const passwordRef = useRef<HTMLInputElement>(null);
  // The fields may start disabled while the start-up finishes, so the focus is placed once they are enabled.
  const placed = useRef(false);
  useEffect(() => {
    if (!focusFirstEmpty || disabled || placed.current) return;
    placed.current = true;
    const field = email === "" ? emailRef.current : password === "" ? passwordRef.current : null;
    field?.focus();
  }, [focusFirstEmpty, disabled, email, password]);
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
