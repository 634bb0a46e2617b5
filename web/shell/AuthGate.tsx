import type { ReactNode } from "react";
import { Outlet } from "react-router";
import { ConnectScreen } from "../auth";
import { SignInScreen } from "../auth";
import type { AppOutletContext } from "../shared/appOutletContext";
import { AppLayout, type AuthScreenProps, type LayoutProps } from "./AppLayout";
import { DesktopFrame } from "../shared/DesktopFrame";
import type { WindowDragHandler } from "../shared/windowDrag";
import { useStoreBackedGateProps, type StoreBackedGateProps } from "./useStoreBackedGateProps";
import "./AuthGate.css";

// The properties the stores hold may be left out; the gate then reads them there.
export type AuthGateProps = Omit<AuthScreenProps & LayoutProps, keyof StoreBackedGateProps> &
  Partial<StoreBackedGateProps>;

// Chooses the connect screen, the sign-in screen, the register shell or the signed-in layout.
export function AuthGate(given: AuthGateProps) {
  const props = { ...given, ...useStoreBackedGateProps(given) };
  const {
    authConfigReady,
    authReady,
    authScreenStep,
    configuredBaseUrl,
    health,
    isLoggedIn,
    isRegisterRoute,
    loginEmail,
    loginError,
    loginPassword,
    korvaneUrlError,
    korvaneUrlInput,
    banners,
    signedInChildren,
    signedOutOverlay,
    onEditKorvaneUrl,
    onOpenRegister,
    onSubmitLogin,
    onSubmitKorvaneUrl,
    onUrlChange,
    onLoginEmailChange,
    onLoginPasswordChange,
    ...layout
  } = props;

  if (!configuredBaseUrl || authScreenStep === "connect" || authScreenStep === "checking_session") {
    return (
      <DesktopFrame isAuthDesktop onWindowDrag={layout.onWindowDrag}>
        <ConnectScreen
          error={korvaneUrlError}
          isBusy={layout.isBusy}
          mode={authScreenStep === "checking_session" ? "checking_session" : "form"}
          onSubmit={onSubmitKorvaneUrl}
          onUrlChange={onUrlChange}
          url={korvaneUrlInput}
          statusMessage={
            authReady
              ? "No saved session found. Sign-in opens next."
              : "Connecting to server and checking for saved session."
          }
        />
      </DesktopFrame>
    );
  }
  if (isLoggedIn) {
    return (
      <AppLayout {...layout} accessToken={layout.outletContext.accessToken} healthRoot={health?.root ?? null}>
        {signedInChildren}
      </AppLayout>
    );
  }
  if (isRegisterRoute) {
    return (
      <RegisterRouteShell outletContext={layout.outletContext} onWindowDrag={layout.onWindowDrag}>
        {banners}
      </RegisterRouteShell>
    );
  }
  // The dialog comes first, so that its field labels, which share the screen's ids, name its own fields;
  // the screen beneath is out of reach while it is open.
  const covered = Boolean(signedOutOverlay);
  return (
    <DesktopFrame isAuthDesktop onWindowDrag={layout.onWindowDrag}>
      {signedOutOverlay}
      <div className="auth-start-layer" inert={covered} aria-hidden={covered || undefined}>
        <SignInScreen
          authConfigReady={authConfigReady}
          authReady={authReady}
          baseUrl={configuredBaseUrl}
          email={loginEmail}
          error={loginError}
          isBusy={layout.isBusy}
          onBack={onEditKorvaneUrl}
          onEmailChange={onLoginEmailChange}
          onOpenRegister={onOpenRegister}
          onPasswordChange={onLoginPasswordChange}
          onSubmit={onSubmitLogin}
          password={loginPassword}
        />
      </div>
    </DesktopFrame>
  );
}

export function RegisterRouteShell({
  children,
  outletContext,
  onWindowDrag,
}: {
  children?: ReactNode;
  outletContext: AppOutletContext;
  onWindowDrag: WindowDragHandler;
}) {
  return (
    <DesktopFrame isAuthDesktop onWindowDrag={onWindowDrag}>
      <section className="chat-panel" aria-label="Register workspace">
        <Outlet context={outletContext} />
      </section>
      {children}
    </DesktopFrame>
  );
}
