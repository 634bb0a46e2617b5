// The e-mail and password fields shared by the sign-in screen and the login dialog.
export const workEmailPlaceholder = "name@company.com";

export type SignInFieldsProps = {
  disabled: boolean;
  email: string;
  onEmailChange: (email: string) => void;
  onPasswordChange: (password: string) => void;
  password: string;
};

export function SignInFields({ disabled, email, onEmailChange, onPasswordChange, password }: SignInFieldsProps) {
  return (
    <>
      <label htmlFor="login-email">Email</label>
      <input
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
