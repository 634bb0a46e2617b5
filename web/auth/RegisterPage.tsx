// The registration page (route "/register"); every value and action comes from the outlet context.
import { ArrowLeft } from "lucide-react";
import { Navigate, useNavigate } from "react-router";
import { BrandMark } from "../shared/BrandMark";
import { useAppOutletContext } from "../shared/appOutletContext";
import { workEmailPlaceholder } from "./SignInFields";
import "./authScreens.css";
import "./RegisterPage.css";

export function RegisterPage() {
  const context = useAppOutletContext();
  const navigate = useNavigate();
  if (context.authReady && context.isLoggedIn) return <Navigate to="/" replace />;
  // The page-wide busy flag (this registration submitting), not the chat's.
  const disabled = context.isRegisterBusy || !context.authReady;
  return (
    <div className="chat-body auth-page-shell">
      <button
        type="button"
        className="auth-back-button"
        aria-label="Back to workspace"
        onClick={() => navigate("/")}
        disabled={disabled}
      >
        <ArrowLeft size={18} aria-hidden="true" />
      </button>
      <section className="auth-page-card" aria-label="Register">
        <div className="auth-page-copy">
          <BrandMark className="auth-page-logo" />
          <p className="auth-page-caption">Account Access</p>
          <h1>Create your workspace account</h1>
          <p>Create your account with the invite code shared by your workspace admin.</p>
          <div className="auth-page-domains">{context.allowedDomainsLabel}</div>
        </div>
        <form className="auth-page-form" onSubmit={context.submitRegister}>
          <label htmlFor="register-full-name">Full name</label>
          <input
            id="register-full-name"
            type="text"
            placeholder="Your name"
            autoComplete="name"
            value={context.registerFullName}
            disabled={disabled}
            onChange={(event) => context.setRegisterFullName(event.target.value)}
          />
          <label htmlFor="register-email">Work email</label>
          <input
            id="register-email"
            type="email"
            placeholder={workEmailPlaceholder}
            autoComplete="email"
            value={context.registerEmail}
            disabled={disabled}
            onChange={(event) => context.setRegisterEmail(event.target.value)}
          />
          <label htmlFor="register-invite-key">Invite key</label>
          <input
            id="register-invite-key"
            type="text"
            placeholder="ABCD1234"
            autoComplete="off"
            value={context.registerInviteKey}
            disabled={disabled}
            onChange={(event) => context.setRegisterInviteKey(event.target.value.toUpperCase())}
          />
          <label htmlFor="register-password">Password</label>
          <input
            id="register-password"
            type="password"
            placeholder="Minimum 8 characters"
            autoComplete="new-password"
            value={context.registerPassword}
            disabled={disabled}
            onChange={(event) => context.setRegisterPassword(event.target.value)}
          />
          {context.registerError ? (
            <div className="login-error" role="alert">
              {context.registerError}
            </div>
          ) : null}
          <div className="auth-page-actions">
            <button type="submit" className="auth-button submit" disabled={disabled}>
              Create account
            </button>
          </div>
        </form>
      </section>
    </div>
  );
}
