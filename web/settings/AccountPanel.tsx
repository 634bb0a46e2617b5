import type { FormEvent } from "react";
import type { Notice } from "./settingsRecords";
import { SettingsNotice } from "./SettingsNotice";

export type AccountPanelProps = {
  name: string;
  storedName: string;
  email: string;
  profileSaving: boolean;
  currentPassword: string;
  newPassword: string;
  passwordSaving: boolean;
  notice: Notice;
  onNameChange: (name: string) => void;
  onCurrentPasswordChange: (value: string) => void;
  onNewPasswordChange: (value: string) => void;
  onSaveAccount: () => void;
  onChangePassword: () => void;
};

export function AccountPanel(props: AccountPanelProps) {
  const submit = (action: () => void) => (event: FormEvent) => {
    event.preventDefault();
    action();
  };
  const unchanged = props.name.trim() === props.storedName.trim();
  return (
    <section className="settings-panel" aria-label="Account">
      <p className="settings-eyebrow">Account</p>
      <h2>User information</h2>
      <p className="settings-muted">
        Update the display name shown in Korvane. Your email is used for sign-in and cannot be changed here.
      </p>
      <form className="settings-form" onSubmit={submit(props.onSaveAccount)}>
        <label>
          Name
          <input
            value={props.name}
            maxLength={255}
            autoComplete="name"
            onChange={(event) => props.onNameChange(event.target.value)}
          />
        </label>
        <label>
          Email
          <input value={props.email} readOnly />
        </label>
        <button type="submit" className="settings-primary" disabled={props.profileSaving || unchanged}>
          Save Account
        </button>
      </form>
      <p className="settings-eyebrow">Password</p>
      <h2>Change password</h2>
      <p className="settings-muted">
        Enter your current password and a new password. Accounts without a password yet can leave the current password
        blank.
      </p>
      <form className="settings-form" onSubmit={submit(props.onChangePassword)}>
        <label>
          Current password
          <input
            type="password"
            value={props.currentPassword}
            maxLength={256}
            autoComplete="current-password"
            onChange={(event) => props.onCurrentPasswordChange(event.target.value)}
          />
        </label>
        <label>
          New password
          <input
            type="password"
            value={props.newPassword}
            minLength={8}
            maxLength={256}
            required
            autoComplete="new-password"
            onChange={(event) => props.onNewPasswordChange(event.target.value)}
          />
        </label>
        <button
          type="submit"
          className="settings-primary"
          disabled={props.passwordSaving || props.newPassword.length < 8}
        >
          Update Password
        </button>
      </form>
      <SettingsNotice notice={props.notice} />
    </section>
  );
}
