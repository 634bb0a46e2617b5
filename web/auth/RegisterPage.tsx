// Minimal registration page; the accounts subsystem's page replaces it.
import { useEffect } from "react";
import { useNavigate } from "react-router";
import { BrandMark } from "../shell/BrandMark";
import { useAppOutletContext } from "../shell/appOutletContext";

export function RegisterPage() {
  const context = useAppOutletContext();
  const navigate = useNavigate();
  useEffect(() => {
    if (context.authReady && context.isLoggedIn) navigate("/", { replace: true });
  }, [context.authReady, context.isLoggedIn, navigate]);
  // Disabled while this registration submits (the page-wide busy flag), not while a chat streams.
  const disabled = context.isRegisterBusy;
  return (
    <div className="auth-card register-card">
      <BrandMark className="auth-page-logo" />
      <h1 className="auth-title">Create your account</h1>
      <p className="auth-muted">{context.allowedDomainsLabel}</p>
      <form className="auth-form" onSubmit={context.submitRegister}>
        <fieldset disabled={disabled}>
          <label className="auth-field">
            <span>Full name</span>
            <input value={context.registerFullName} onChange={(e) => context.setRegisterFullName(e.target.value)} />
          </label>
          <label className="auth-field">
            <span>Email</span>
            <input type="email" value={context.registerEmail} onChange={(e) => context.setRegisterEmail(e.target.value)} />
          </label>
          <label className="auth-field">
            <span>Password</span>
            <input
              type="password"
              value={context.registerPassword}
              onChange={(e) => context.setRegisterPassword(e.target.value)}
            />
          </label>
          <label className="auth-field">
            <span>Invite key</span>
            <input value={context.registerInviteKey} onChange={(e) => context.setRegisterInviteKey(e.target.value)} />
          </label>
          {context.registerError ? (
            <p className="auth-error" role="alert">
              {context.registerError}
            </p>
          ) : null}
          <button type="submit" className="auth-button submit">
            Create account
          </button>
        </fieldset>
      </form>
      <button type="button" className="auth-button secondary" onClick={() => navigate("/")}>
        Back
      </button>
    </div>
  );
}
