// Access tokens that expire, refresh tokens that rotate, and the check of an
// access token that the route guards and the sockets make.

import { randomBytes } from "node:crypto";
import type { DevState, User } from "./state.js";

function token(prefix: string): string {
  return `${prefix}_${randomBytes(24).toString("base64url")}`;
}

export interface IssuedTokens {
  access_token: string;
  refresh_token: string;
  expires_in: number;
  token_type: string;
}

/** A new access and refresh token pair; a rotation keeps the refresh token's family. */
export function issueTokens(state: DevState, userId: string, family: string = token("fam")): IssuedTokens {
  const ttl = state.settings.access_token_ttl_seconds;
  const access = token("kat");
  const refresh = token("krt");
  state.accessTokens.set(access, { token: access, userId, expiresAt: state.clock.now() + ttl * 1000, family });
  state.refreshTokens.set(refresh, { token: refresh, userId, family, status: "active", accessToken: access });
  return { access_token: access, refresh_token: refresh, expires_in: ttl, token_type: "bearer" };
}

/** Ends a whole token family: its refresh tokens and the access tokens issued with them. */
export function revokeFamily(state: DevState, family: string): void {
  for (const refresh of state.refreshTokens.values()) {
    if (refresh.family === family) refresh.status = "revoked";
  }
  for (const [key, access] of state.accessTokens) {
    if (access.family === family) state.accessTokens.delete(key);
  }
}

export function revokeUserTokens(state: DevState, userId: string): void {
  for (const refresh of state.refreshTokens.values()) {
    if (refresh.userId === userId) refresh.status = "revoked";
  }
  for (const [key, access] of state.accessTokens) {
    if (access.userId === userId) state.accessTokens.delete(key);
  }
}

export type TokenCheck = { ok: true; user: User } | { ok: false; code: string; message: string };

export function checkAccessToken(state: DevState, accessToken: string): TokenCheck {
  const record = state.accessTokens.get(accessToken);
  if (!record) return { ok: false, code: "invalid_token", message: "Invalid access token." };
  if (record.expiresAt <= state.clock.now()) {
    return { ok: false, code: "token_expired", message: "Access token expired." };
  }
  const user = state.users.get(record.userId);
  if (!user || !user.isActive) return { ok: false, code: "invalid_token", message: "Invalid access token." };
  return { ok: true, user };
}

export function isAdmin(user: User): boolean {
  return user.role === "admin" || user.role === "super_admin";
}
