// The dialogs above the page: settings and sign-in.
import type { FormEvent } from "react";
import type { AppOutletContext } from "../shared/appOutletContext";
import { closeSettings as closeSettingsDialog, shellStore, type ShellState } from "../shared/shellStore";
import { shallowEqual, useStore } from "../shared/useStore";
import { LoginModal } from "../auth";
import { SettingsModal } from "./SettingsModal";

// The busy flag and the sign-in fields come from their stores unless given; the settings dialog's
// open state and tab from the shell store (the settings route shows it too).
export type AppOverlaysProps = {
  authConfigReady: boolean;
  closeLoginModal: () => void;
  isBusy?: boolean;
  isSettingsRoute: boolean;
  loginEmail?: string;
  loginError?: string;
  loginPassword?: string;
  navigateHome: () => void;
  onLoginEmailChange?: (email: string) => void;
  onLoginPasswordChange?: (password: string) => void;
  onOpenRegister: () => void;
  onSubmitLogin: (event: FormEvent) => void;
  outletContext: AppOutletContext;
  showLoginModal: boolean;
};

const selectSettings = ({ settingsOpen, settingsTab }: ShellState) => ({ settingsOpen, settingsTab });

export function AppOverlays(props: AppOverlaysProps) {
  const { settingsOpen, settingsTab } = useStore(shellStore, selectSettings, shallowEqual);
  const closeSettings = () => {
    closeSettingsDialog();
    if (props.isSettingsRoute) props.navigateHome();
  };
  return (
    <>
      {settingsOpen || props.isSettingsRoute ? (
        <SettingsModal initialTab={settingsTab} onClose={closeSettings} outletContext={props.outletContext} />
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
