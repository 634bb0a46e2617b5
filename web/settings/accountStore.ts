// The Account tab: the profile name and the password change.
import { authChangePassword, authUpdateCurrentUser } from "../client/wrappers/auth";
import type { CurrentUser } from "../client/records";
import { createStore, type Store } from "../shared/store";
import { initialAccountName } from "./accountRules";
import { runBusyAction } from "./busyAction";
import { clearedNotice, updaterOf, type SettingsFrame } from "./settingsFrame";

export type AccountState = {
  accountName: string;
  currentPassword: string;
  newPassword: string;
  profileSaving: boolean;
  passwordSaving: boolean;
};

export const createAccountStore = (user: CurrentUser | null): Store<AccountState> =>
  createStore<AccountState>(
    {
      accountName: initialAccountName(user),
      currentPassword: "",
      newPassword: "",
      profileSaving: false,
      passwordSaving: false,
    },
    { ownedByComponent: true },
  );

export function editAccount(frame: SettingsFrame, account: Store<AccountState>, change: Partial<AccountState>): void {
  updaterOf(frame, account)(change);
}

export function syncAccountName(frame: SettingsFrame, account: Store<AccountState>, user: CurrentUser | null): void {
  updaterOf(frame, account)({ accountName: initialAccountName(user) });
}

export async function saveAccount(frame: SettingsFrame, account: Store<AccountState>): Promise<void> {
  const token = frame.session.accessToken;
  if (!token) return;
  const update = updaterOf(frame, account);
  await runBusyAction(update, { busy: "profileSaving", start: clearedNotice }, async () => {
    const trimmed = account.getSnapshot().accountName.trim();
    const user = await authUpdateCurrentUser(token, trimmed || null);
    frame.session.updateCurrentUser(user);
    update({ accountName: user.full_name ?? "", success: "Account updated." });
  });
}

export async function changePassword(frame: SettingsFrame, account: Store<AccountState>): Promise<void> {
  const token = frame.session.accessToken;
  if (!token) return;
  const update = updaterOf(frame, account);
  await runBusyAction(update, { busy: "passwordSaving", start: clearedNotice }, async () => {
    const { currentPassword, newPassword } = account.getSnapshot();
    await authChangePassword(token, currentPassword, newPassword);
    update({ currentPassword: "", newPassword: "", success: "Password updated." });
  });
}
