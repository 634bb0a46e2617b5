import { Moon, Sun, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { ModalFrame } from "../shared/ModalFrame";
import { useMenu } from "../shared/useMenu";
import type { ThemeMode } from "../shared/theme";
import { avatarInitial, canManageUsers } from "./layoutRules";
import "./AccountMenu.css";

export type AccountMenuProps = {
  currentUserName: string;
  currentUserRole: string;
  healthRoot: string | null;
  isBusy: boolean;
  onLogout: () => void;
  onOpenSettings: () => void;
  onOpenUserManagement: () => void;
  onToggleTheme: () => void;
  themeMode: ThemeMode;
};

export function AccountMenu(props: AccountMenuProps) {
  const [menuOpen, setMenuOpen] = useState(false);
  const [confirmingLogout, setConfirmingLogout] = useState(false);
  const profileRef = useRef<HTMLDivElement>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const onMenuKeyDown = useMenu({ open: menuOpen, menuRef, trigger: triggerRef, onClose: () => setMenuOpen(false) });

  useEffect(() => {
    if (!menuOpen) return;
    const onPointerDown = (event: PointerEvent) => {
      if (!profileRef.current?.contains(event.target as Node)) setMenuOpen(false);
    };
    document.addEventListener("pointerdown", onPointerDown);
    return () => document.removeEventListener("pointerdown", onPointerDown);
  }, [menuOpen]);

  // The focus goes back to the trigger first: the item goes with the menu, and a dialog the action opens
  // gives the focus back to what had it.
  const choose = (action: () => void) => () => {
    triggerRef.current?.focus();
    setMenuOpen(false);
    action();
  };
  const dark = props.themeMode === "dark";

  return (
    <div className="profile" ref={profileRef}>
      <button
        type="button"
        ref={triggerRef}
        className="profile-trigger"
        aria-haspopup="menu"
        aria-expanded={menuOpen}
        onClick={() => setMenuOpen((open) => !open)}
      >
        <span className="avatar" aria-hidden="true">
          {avatarInitial(props.currentUserName)}
        </span>
        <span className="profile-details">
          <strong>{props.currentUserName}</strong>
          {props.healthRoot ? <span>{`Root ${props.healthRoot}`}</span> : null}
        </span>
      </button>
      <button
        type="button"
        className="theme-switcher"
        aria-label={dark ? "Switch to light mode" : "Switch to dark mode"}
        title={dark ? "Switch to light mode" : "Switch to dark mode"}
        onClick={props.onToggleTheme}
      >
        {dark ? <Sun size={16} aria-hidden="true" /> : <Moon size={16} aria-hidden="true" />}
      </button>
      {menuOpen ? (
        <div className="profile-menu" role="menu" aria-label="Profile actions" ref={menuRef} onKeyDown={onMenuKeyDown}>
          {canManageUsers(props.currentUserRole) ? (
            <button
              type="button"
              role="menuitem"
              className="profile-menu-item"
              onClick={choose(props.onOpenUserManagement)}
            >
              User management
            </button>
          ) : null}
          <button type="button" role="menuitem" className="profile-menu-item" onClick={choose(props.onOpenSettings)}>
            Settings
          </button>
          <button
            type="button"
            role="menuitem"
            className="profile-menu-item"
            onClick={choose(() => setConfirmingLogout(true))}
          >
            Log out
          </button>
        </div>
      ) : null}
      {confirmingLogout ? (
        <ModalFrame
          className="login-modal logout-confirm-modal"
          ariaLabel="Confirm log out"
          onCancel={() => setConfirmingLogout(false)}
          returnFocusTo={triggerRef}
        >
          <h2>Log out?</h2>
          <button
            type="button"
            className="modal-close"
            aria-label="Close logout confirmation"
            onClick={() => setConfirmingLogout(false)}
          >
            <X size={16} aria-hidden="true" />
          </button>
          <p>You will need to log in again to access your workspace.</p>
          <div className="logout-confirm-actions">
            <button
              type="button"
              className="auth-button secondary"
              data-autofocus
              onClick={() => setConfirmingLogout(false)}
            >
              Cancel
            </button>
            <button
              type="button"
              className="auth-button submit"
              disabled={props.isBusy}
              onClick={() => {
                setConfirmingLogout(false);
                props.onLogout();
              }}
            >
              Log out
            </button>
          </div>
        </ModalFrame>
      ) : null}
    </div>
  );
}
