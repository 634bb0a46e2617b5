// Sign-in, registration, refresh, sign-out, the sign-up rules and the profile.

import type { App } from "../app.js";
import { issueTokens, revokeFamily } from "../auth.js";
import { requireUser } from "./guards.js";
import { MIN_PASSWORD_LENGTH, hashPassword, verifyPassword } from "../passwords.js";
import type { RequestContext } from "../http/context.js";
import { conflict, empty, forbidden, invalid, json, unauthorized } from "../http/reply.js";
import { bodyObject, isEmail, optionalText, requiredText } from "../http/validate.js";
import { currentUser, inviteStatus } from "../records.js";
import type { DevState, User } from "../state.js";
import type { ApiRouter } from "./apiRouter.js";

const INVALID_CREDENTIALS = "Invalid email or password";

function authResponse(state: DevState, user: User, family?: string) {
  return { tokens: issueTokens(state, user.id, family), user: currentUser(user) };
}

async function login(ctx: RequestContext<App>) {
  const body = bodyObject(ctx);
  const email = requiredText(body, "email", { allowBlank: true });
  const password = requiredText(body, "password", { allowBlank: true });
  const state = ctx.app.state;
  const user = state.userByEmail(email);
  if (!user || !(await verifyPassword(password, user.passwordHash))) {
    throw unauthorized(INVALID_CREDENTIALS, "invalid_credentials");
  }
  if (!user.isActive) throw forbidden("This account has been deactivated.", "account_inactive");
  user.lastActiveAt = state.clock.iso();
  return json(authResponse(state, user));
}

function domainOf(email: string): string {
  return email.slice(email.lastIndexOf("@") + 1).toLowerCase();
}

/** Sign-up needs a pending invitation for the address, or, without a key, an allowed domain. */
async function register(ctx: RequestContext<App>) {
  const state = ctx.app.state;
  const body = bodyObject(ctx);
  const email = requiredText(body, "email").trim();
  const inviteKey = requiredText(body, "invite_key", { allowBlank: true }).trim();
  const password = requiredText(body, "password", { allowBlank: true });
  const fullName = optionalText(body, "full_name");
  if (!state.settings.registration_enabled)
    throw forbidden("Registration is disabled on this server.", "registration_disabled");
  if (!isEmail(email)) throw invalid("Enter a valid e-mail address.", "invalid_email");
  if (password.length < MIN_PASSWORD_LENGTH) {
    throw invalid(`Password must be at least ${MIN_PASSWORD_LENGTH} characters.`, "weak_password");
  }
  if (state.userByEmail(email)) throw conflict("An account with this e-mail address already exists.", "email_taken");

  const invite = [...state.invites.values()].find(
    (candidate) => candidate.inviteKey.toUpperCase() === inviteKey.toUpperCase(),
  );
  if (inviteKey !== "") {
    if (!invite || inviteStatus(invite, state.clock.now()) !== "pending") {
      throw invalid("This invitation key is not valid.", "invalid_invite");
    }
    if (invite.invitedEmail.toLowerCase() !== email.toLowerCase()) {
      throw invalid("This invitation was sent to another e-mail address.", "invite_email_mismatch");
    }
  } else if (
    !state.settings.allowed_registration_domains.map((domain) => domain.toLowerCase()).includes(domainOf(email))
  ) {
    throw invalid("An invitation key is required for this e-mail address.", "invite_required");
  }

  const now = state.clock.iso();
  const user: User = {
    id: state.ids.next("user"),
    email,
    fullName: fullName !== null && fullName.trim() !== "" ? fullName.trim() : null,
    role: "member",
    isActive: true,
    passwordHash: await hashPassword(password),
    createdAt: now,
    lastActiveAt: now,
    invitedBy: invite && inviteKey !== "" ? invite.createdBy : null,
  };
  state.users.set(user.id, user);
  if (invite && inviteKey !== "") {
    invite.usedAt = now;
    invite.usedBy = user.id;
  }
  return json(authResponse(state, user));
}

/** Rotation: the presented token is spent; presenting a spent one again ends its whole family. */
function refresh(ctx: RequestContext<App>) {
  const state = ctx.app.state;
  const token = requiredText(bodyObject(ctx), "refresh_token", { allowBlank: true });
  const record = state.refreshTokens.get(token);
  if (!record) throw unauthorized("Invalid refresh token.", "invalid_refresh_token");
  if (record.status === "rotated") {
    revokeFamily(state, record.family);
    throw unauthorized("Refresh token was already used.", "refresh_token_reused");
  }
  if (record.status === "revoked") throw unauthorized("Refresh token was revoked.", "invalid_refresh_token");
  const user = state.users.get(record.userId);
  if (!user || !user.isActive) {
    revokeFamily(state, record.family);
    throw unauthorized("Invalid refresh token.", "invalid_refresh_token");
  }
  record.status = "rotated";
  return json(authResponse(state, user, record.family));
}

function logout(ctx: RequestContext<App>) {
  const state = ctx.app.state;
  const token = requiredText(bodyObject(ctx), "refresh_token", { allowBlank: true });
  const record = state.refreshTokens.get(token);
  if (!record || record.status !== "active") throw unauthorized("Invalid refresh token.", "invalid_refresh_token");
  revokeFamily(state, record.family);
  return empty();
}

function updateMe(ctx: RequestContext<App>) {
  const user = requireUser(ctx);
  const body = bodyObject(ctx);
  if ("full_name" in body) {
    const fullName = optionalText(body, "full_name");
    user.fullName = fullName !== null && fullName.trim() !== "" ? fullName.trim() : null;
  }
  return json(currentUser(user));
}

async function changePassword(ctx: RequestContext<App>) {
  const user = requireUser(ctx);
  const body = bodyObject(ctx);
  const current = requiredText(body, "current_password", { allowBlank: true });
  const next = requiredText(body, "new_password", { allowBlank: true });
  // 400 rather than 401: a wrong current password must not look like a lost session.
  if (!(await verifyPassword(current, user.passwordHash))) {
    throw invalid("Current password is incorrect.", "invalid_password");
  }
  if (next.length < MIN_PASSWORD_LENGTH) {
    throw invalid(`Password must be at least ${MIN_PASSWORD_LENGTH} characters.`, "weak_password");
  }
  user.passwordHash = await hashPassword(next);
  return empty();
}

export function addAccountRoutes(router: ApiRouter): void {
  router.add("GET", "/v1/auth/config", (ctx) => {
    const settings = ctx.app.state.settings;
    return json({
      registration_enabled: settings.registration_enabled,
      allowed_registration_domains: settings.allowed_registration_domains,
      knowledge_events_enabled: settings.knowledge_events_enabled,
    });
  });
  router.add("POST", "/v1/auth/login", login);
  router.add("POST", "/v1/auth/register", register);
  router.add("POST", "/v1/auth/refresh", refresh);
  router.add("POST", "/v1/auth/logout", logout);
  router.add("PATCH", "/v1/auth/me", updateMe);
  router.add("POST", "/v1/auth/me/password", changePassword);
}
