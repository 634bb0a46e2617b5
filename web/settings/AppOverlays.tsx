// The dialogs above the page: settings and sign-in.
import type { FormEvent } from "react";
import type { AppOutletContext } from "../shared/appOutletContext";
import { LoginModal } from "../auth";
import { SettingsModal } from "./SettingsModal";

// The busy flag and the sign-in fields come from their stores unless given.
export type AppOverlaysProps = {
  authConfigReady: boolean;
  closeLoginModal: () => void;
  isBusy?: boolean;
  isSettingsRoute: boolean;
  loginEmail?: string;
  loginError?: string;
  loginPassword?: string;
  navigateHome: () => void;
  onCloseSettings: () => void;
  onLoginEmailChange?: (email: string) => void;
  onLoginPasswordChange?: (password: string) => void;
  onOpenRegister: () => void;
  onSubmitLogin: (event: FormEvent) => void;
  outletContext: AppOutletContext;
  settingsInitialTab: string;
  shouldShowSettingsModal: boolean;
  showLoginModal: boolean;
};

export function AppOverlays(props: AppOverlaysProps) {
  const closeSettings = () => {
    props.onCloseSettings();
    if (props.isSettingsRoute) props.navigateHome();
  };
  return (
    <>
      {props.shouldShowSettingsModal ? (
        <SettingsModal
          initialTab={props.settingsInitialTab}
          onClose={closeSettings}
          outletContext={props.outletContext}
        />
      ) : null}
      {props.showLoginModal ? (
        <LoginModal
          authConfigReady={props.authConfigReady}
          email={props.loginEmail}
          error={props.loginError}
          password={props.loginPassword}
          isBusy={props.isBusy}
          onClose={props.closeLoginModal}
          onEmailChange={props.onLoginEmailChange}
          onPasswordChange={props.onLoginPasswordChange}
          onOpenRegister={props.onOpenRegister}
          onSubmit={props.onSubmitLogin}
        />
      ) : null}
    </>
  );
}
