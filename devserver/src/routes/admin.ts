// Workspace administration: users, invitations and the e-mail setup.

import { randomInt } from "node:crypto";
import type { App } from "../app.js";
import { revokeUserTokens } from "../auth.js";
import { requireAdmin } from "./guards.js";
import type { RequestContext } from "../http/context.js";
import { conflict, empty, forbidden, invalid, json, notFound } from "../http/reply.js";
import { bodyObject, isEmail, requiredText } from "../http/validate.js";
import { adminInvite, adminUser, canManage, emailSetup, inviteStatus } from "../records.js";
import type { DevState, Invite, Role, User } from "../state.js";
import type { ApiRouter } from "./apiRouter.js";

export const passwordResetWithoutEmail =
  "E-mail is not set up for this workspace, so no password reset e-mail was sent. Set it up under Email Setup first.";

const ROLES: Role[] = ["member", "admin", "super_admin"];
const INVITE_DAYS = 7;
const KEY_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

function inviteKey(state: DevState): string {
  for (;;) {
    const key = Array.from({ length: 8 }, () => KEY_ALPHABET[randomInt(KEY_ALPHABET.length)]).join("");
    if (![...state.invites.values()].some((invite) => invite.inviteKey === key)) return key;
  }
}

function managedUser(ctx: RequestContext<App>, admin: User): User {
  const user = ctx.app.state.users.get(ctx.params.userId!);
  if (!user) throw notFound("User not found.");
  if (!canManage(admin, user)) throw forbidden("You cannot manage this user.");
  return user;
}

export function addAdminRoutes(router: ApiRouter): void {
  router.add("GET", "/v1/admin/users", (ctx) => {
    const admin = requireAdmin(ctx);
    const users = [...ctx.app.state.users.values()].sort(
      (a, b) => a.createdAt.localeCompare(b.createdAt) || a.email.localeCompare(b.email),
    );
    return json(users.map((user) => adminUser(user, admin)));
  });

  router.add("PATCH", "/v1/admin/users/:userId/role", (ctx) => {
    const admin = requireAdmin(ctx);
    const role = bodyObject(ctx).role;
    if (!ROLES.includes(role as Role))
      throw invalid('role must be "member", "admin" or "super_admin".', "invalid_role");
    const user = managedUser(ctx, admin);
    if (role === "super_admin" && admin.role !== "super_admin")
      throw forbidden("Only a super admin can grant super admin.");
    user.role = role as Role;
    return json(adminUser(user, admin));
  });

  router.add("POST", "/v1/admin/users/:userId/deactivate", (ctx) => {
    const admin = requireAdmin(ctx);
    const user = managedUser(ctx, admin);
    user.isActive = false;
    revokeUserTokens(ctx.app.state, user.id);
    return json(adminUser(user, admin));
  });

  router.add("DELETE", "/v1/admin/users/:userId", (ctx) => {
    const admin = requireAdmin(ctx);
    const user = managedUser(ctx, admin);
    revokeUserTokens(ctx.app.state, user.id);
    ctx.app.state.users.delete(user.id);
    return empty();
  });

  router.add("POST", "/v1/admin/users/:userId/password-reset", (ctx) => {
    requireAdmin(ctx);
    const state = ctx.app.state;
    const user = state.users.get(ctx.params.userId!);
    if (!user) throw notFound("User not found.");
    if (!user.isActive) throw conflict("This user is deactivated.", "user_inactive");
    // As a real server would, it sends no mail it has no way to deliver.
    if (!state.emailSetup.configured) throw invalid(passwordResetWithoutEmail, "email_not_configured");
    state.sentPasswordResets.push({ userId: user.id, sentAt: state.clock.iso() });
    return empty();
  });

  router.add("GET", "/v1/admin/invites", (ctx) => {
    requireAdmin(ctx);
    const state = ctx.app.state;
    const invites = [...state.invites.values()].sort((a, b) => b.createdAt.localeCompare(a.createdAt));
    return json(invites.map((invite) => adminInvite(invite, state.clock.now())));
  });

  router.add("POST", "/v1/admin/invites", (ctx) => {
    const admin = requireAdmin(ctx);
    const state = ctx.app.state;
    const email = requiredText(bodyObject(ctx), "email").trim();
    if (!isEmail(email)) throw invalid("Enter a valid e-mail address.", "invalid_email");
    if (state.userByEmail(email)) throw conflict("A user with this e-mail address already exists.", "user_exists");
    const pending = [...state.invites.values()].find(
      (invite) =>
        invite.invitedEmail.toLowerCase() === email.toLowerCase() &&
        inviteStatus(invite, state.clock.now()) === "pending",
    );
    if (pending) throw conflict("This address already has a pending invitation.", "invite_exists");
    const invite: Invite = {
      id: state.ids.next("invite"),
      inviteKey: inviteKey(state),
      invitedEmail: email,
      createdBy: admin.email,
      createdAt: state.clock.iso(),
      expiresAt: state.clock.iso(INVITE_DAYS * 86400_000),
      revokedAt: null,
      usedAt: null,
      usedBy: null,
    };
    state.invites.set(invite.id, invite);
    return json(adminInvite(invite, state.clock.now()), 201);
  });

  router.add("POST", "/v1/admin/invites/:inviteId/revoke", (ctx) => {
    requireAdmin(ctx);
    const state = ctx.app.state;
    const invite = state.invites.get(ctx.params.inviteId!);
    if (!invite) throw notFound("Invitation not found.");
    const status = inviteStatus(invite, state.clock.now());
    if (status !== "pending") throw conflict(`This invitation is already ${status}.`, "invite_not_pending");
    invite.revokedAt = state.clock.iso();
    return json(adminInvite(invite, state.clock.now()));
  });

  router.add("GET", "/v1/admin/email-setup", (ctx) => {
    requireAdmin(ctx);
    return json(emailSetup(ctx.app.state.emailSetup));
  });

  router.add("PUT", "/v1/admin/email-setup", (ctx) => {
    requireAdmin(ctx);
    const state = ctx.app.state;
    const body = bodyObject(ctx);
    const provider = requiredText(body, "provider").trim();
    const senderName = requiredText(body, "sender_name").trim();
    const fromAddress = requiredText(body, "from_address").trim();
    const apiKey = requiredText(body, "api_key", { allowBlank: true }).trim();
    if (provider !== "resend") throw invalid('provider must be "resend".', "invalid_provider");
    if (!isEmail(fromAddress)) throw invalid("from_address must be an e-mail address.", "invalid_email");
    const setup = state.emailSetup;
    // A blank key keeps the stored one, so the form need not show the secret again.
    if (apiKey === "" && setup.apiKey === null) throw invalid("api_key is required.");
    Object.assign(setup, {
      configured: true,
      provider,
      senderName,
      fromAddress,
      apiKey: apiKey === "" ? setup.apiKey : apiKey,
      status: "pending_verification",
      lastValidationError: null,
      updatedAt: state.clock.iso(),
    });
    return json(emailSetup(setup));
  });

  router.add("POST", "/v1/admin/email-setup/verify", (ctx) => {
    requireAdmin(ctx);
    const state = ctx.app.state;
    const setup = state.emailSetup;
    if (!setup.configured || setup.apiKey === null) throw conflict("E-mail setup is not configured.", "not_configured");
    const valid = setup.apiKey.startsWith("re_");
    Object.assign(setup, {
      status: valid ? "verified" : "failed",
      lastValidatedAt: state.clock.iso(),
      lastValidationError: valid ? null : "The provider rejected the API key.",
      updatedAt: state.clock.iso(),
    });
    return json(emailSetup(setup));
  });
}
