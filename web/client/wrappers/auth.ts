// Typed wrappers of the sign-in commands and of the refresh token kept in secure storage.
import { invokeCommand } from "../invoke";
import { normalizeAuthConfig } from "../fallbackRequests";
import type { AuthConfigResponse } from "../records";

export function authLogin(email: string, password: string) {
  return invokeCommand("korvane_auth_login", { email, password });
}

// The native answer is camel case, the server's snake case; the page sees one shape with defaults.
export async function authConfig(): Promise<AuthConfigResponse> {
  return normalizeAuthConfig(await invokeCommand("korvane_auth_config"));
}

export function authRegister(email: string, password: string, inviteKey: string, fullName?: string | null) {
  return invokeCommand("korvane_auth_register", { email, password, inviteKey, fullName });
}

export function authRefresh(refreshToken: string) {
  return invokeCommand("korvane_auth_refresh", { refreshToken });
}

export function authLogout(refreshToken: string) {
  return invokeCommand("korvane_auth_logout", { refreshToken });
}

export function authUpdateCurrentUser(accessToken: string, fullName?: string | null) {
  return invokeCommand("korvane_auth_update_current_user", { accessToken, fullName });
}

export function authChangePassword(accessToken: string, currentPassword: string, newPassword: string) {
  return invokeCommand("korvane_auth_change_password", { accessToken, currentPassword, newPassword });
}

export function authStoreRefreshToken(refreshToken: string) {
  return invokeCommand("korvane_auth_store_refresh_token", { refreshToken });
}

export function authReadRefreshToken() {
  return invokeCommand("korvane_auth_read_refresh_token");
}

export function authClearRefreshToken() {
  return invokeCommand("korvane_auth_clear_refresh_token");
}
