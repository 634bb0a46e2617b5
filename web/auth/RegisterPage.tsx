// The registration page (route "/register"): its fields and their message are the form store's, the
// session's state and the submit come from the outlet context.
import { useRef } from "react";
import { ArrowLeft } from "lucide-react";
import { Navigate, useNavigate } from "react-router";
import { BrandMark } from "../shared/BrandMark";
import { useAppOutletContext } from "../shared/appOutletContext";
import { shallowEqual, useStore } from "../shared/useStore";
import {
  authFormStore,
  setRegisterEmail,
  setRegisterFullName,
  setRegisterInviteKey,
  setRegisterPassword,
  type AuthFormState,
} from "./authFormStore";
import { workEmailPlaceholder } from "./SignInFields";
import { useFirstFieldFocus } from "./useFirstFieldFocus";
import { useFocusedFieldInView } from "./useFocusedFieldInView";
import "./authScreens.css";
import "./RegisterPage.css";

const selectFields = ({
  registerEmail,
  registerError,
  registerFullName,
  registerInviteKey,
  registerPassword,
}: AuthFormState) => ({ registerEmail, registerError, registerFullName, registerInviteKey, registerPassword });

export function RegisterPage() {
  const context = useAppOutletContext();
  const form = useStore(authFormStore, selectFields, shallowEqual);
  const navigate = useNavigate();
  const fullNameRef = useRef<HTMLInputElement>(null);
  const formRef = useRef<HTMLFormElement>(null);
  // The page-wide busy flag (this registration submitting), not the chat's.
  const disabled = context.isRegisterBusy || !context.authReady;
  useFirstFieldFocus(fullNameRef, !disabled);
  useFocusedFieldInView(formRef);
  if (context.authReady && context.isLoggedIn) return <Navigate to="/" replace />;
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
        <form ref={formRef} className="auth-page-form" onSubmit={context.submitRegister}>
          <label htmlFor="register-full-name">Full name</label>
          <input
            ref={fullNameRef}
            id="register-full-name"
            type="text"
            placeholder="Your name"
            autoComplete="name"
            value={form.registerFullName}
            disabled={disabled}
            onChange={(event) => setRegisterFullName(event.target.value)}
          />
          <label htmlFor="register-email">Work email</label>
          <input
            id="register-email"
            type="email"
            placeholder={workEmailPlaceholder}
            autoComplete="email"
            value={form.registerEmail}
            disabled={disabled}
            onChange={(event) => setRegisterEmail(event.target.value)}
          />
          <label htmlFor="register-invite-key">Invite key</label>
          <input
            id="register-invite-key"
            type="text"
            placeholder="ABCD1234"
            autoComplete="off"
            value={form.registerInviteKey}
            disabled={disabled}
            onChange={(event) => setRegisterInviteKey(event.target.value.toUpperCase())}
          />
          <label htmlFor="register-password">Password</label>
          <input
            id="register-password"
            type="password"
            placeholder="Minimum 8 characters"
            autoComplete="new-password"
            value={form.registerPassword}
            disabled={disabled}
            onChange={(event) => setRegisterPassword(event.target.value)}
          />
          {form.registerError ? (
            <div className="login-error" role="alert">
              {form.registerError}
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
