// Typed wrappers of the admin commands: users, invitations and the e-mail setup.
import { invokeCommand } from "../invoke";

export function adminUserList(accessToken: string) {
  return invokeCommand("korvane_admin_user_list", { accessToken });
}

export function adminUserUpdateRole(accessToken: string, userId: string, role: string) {
  return invokeCommand("korvane_admin_user_update_role", { accessToken, userId, role });
}

export function adminUserDeactivate(accessToken: string, userId: string) {
  return invokeCommand("korvane_admin_user_deactivate", { accessToken, userId });
}

export function adminUserDelete(accessToken: string, userId: string) {
  return invokeCommand("korvane_admin_user_delete", { accessToken, userId });
}

export function adminUserSendPasswordReset(accessToken: string, userId: string) {
  return invokeCommand("korvane_admin_user_send_password_reset", { accessToken, userId });
}

export function adminInviteList(accessToken: string) {
  return invokeCommand("korvane_admin_invite_list", { accessToken });
}

export function adminInviteCreate(accessToken: string, email: string) {
  return invokeCommand("korvane_admin_invite_create", { accessToken, email });
}

export function adminInviteRevoke(accessToken: string, inviteId: string) {
  return invokeCommand("korvane_admin_invite_revoke", { accessToken, inviteId });
}

export function adminEmailSetupGet(accessToken: string) {
  return invokeCommand("korvane_admin_email_setup_get", { accessToken });
}

export type EmailSetupInput = { provider: string; senderName: string; fromAddress: string; apiKey: string };

// Every member of the setup goes along after the token (a member named accessToken would replace it).
export function adminEmailSetupSave(accessToken: string, setup: EmailSetupInput & { accessToken?: string }) {
  return invokeCommand("korvane_admin_email_setup_save", { accessToken, ...setup });
}

export function adminEmailSetupVerify(accessToken: string) {
  return invokeCommand("korvane_admin_email_setup_verify", { accessToken });
}
