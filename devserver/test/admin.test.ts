import { describe, expect, it } from "vitest";
import { passwordResetWithoutEmail } from "../src/routes/admin.js";
import { useServer } from "./helpers.js";

const server = useServer();

describe("administration", () => {
  it("is for administrators only", async () => {
    const member = await server().login("member@korvane.local", "member-password");
    for (const path of ["/v1/admin/users", "/v1/admin/invites", "/v1/admin/email-setup"]) {
      expect((await server().call("GET", path, { token: member.access })).status).toBe(403);
    }
  });

  it("lists users with who the caller may manage", async () => {
    const { access } = await server().login();
    const users = await server().ok("GET", "/v1/admin/users", { token: access });
    expect(Object.keys(users[0])).toEqual([
      "id",
      "email",
      "full_name",
      "role",
      "is_active",
      "joined_at",
      "last_active_at",
      "invited_by",
      "can_manage",
    ]);
    expect(users.map((user: any) => [user.id, user.can_manage])).toEqual([
      ["user_demo", false],
      ["user_former", true],
      ["user_member", true],
      ["user_owner", false],
    ]);
  });

  it.each([
    ["promote a member", "user_member", "admin", 200],
    ["grant super admin as an admin", "user_member", "super_admin", 403],
    ["change a super admin", "user_owner", "member", 403],
    ["change oneself", "user_demo", "member", 403],
    ["use an unknown role", "user_member", "owner", 422],
    ["change an unknown user", "user_nobody", "admin", 404],
  ])("role change: %s", async (_name, userId, role, status) => {
    const { access } = await server().login();
    expect(
      (await server().call("PATCH", `/v1/admin/users/${userId}/role`, { token: access, json: { role } })).status,
    ).toBe(status);
  });

  it("deactivates a user, ending their sessions", async () => {
    const { access } = await server().login();
    const member = await server().login("member@korvane.local", "member-password");
    const deactivated = await server().ok("POST", "/v1/admin/users/user_member/deactivate", { token: access });
    expect(deactivated.is_active).toBe(false);
    expect((await server().call("GET", "/v1/chat-projects", { token: member.access })).status).toBe(401);
    expect((await server().call("POST", "/v1/auth/refresh", { json: { refresh_token: member.refresh } })).status).toBe(
      401,
    );
    expect((await server().call("POST", "/v1/admin/users/user_member/password-reset", { token: access })).status).toBe(
      409,
    );
  });

  it("deletes a user once and sends password resets once e-mail is set up", async () => {
    const { access } = await server().login();
    const reset = () => server().call("POST", "/v1/admin/users/user_member/password-reset", { token: access });
    const refused = await reset();
    expect(refused.status).toBe(422);
    expect(refused.body).toMatchObject({
      error: { code: "email_not_configured", message: passwordResetWithoutEmail },
    });
    await server().ok("PUT", "/v1/admin/email-setup", {
      token: access,
      json: { provider: "resend", sender_name: "Korvane", from_address: "mail@korvane.local", api_key: "re_key" },
    });
    expect((await reset()).status).toBe(204);
    expect((await server().call("DELETE", "/v1/admin/users/user_member", { token: access })).status).toBe(204);
    expect((await server().call("DELETE", "/v1/admin/users/user_member", { token: access })).status).toBe(404);
  });

  it("creates and revokes invitations", async () => {
    const { access } = await server().login();
    const invite = await server().ok("POST", "/v1/admin/invites", {
      token: access,
      json: { email: "fresh@example.com" },
    });
    expect(Object.keys(invite)).toEqual([
      "id",
      "invite_key",
      "invited_email",
      "created_by",
      "created_at",
      "expires_at",
      "revoked_at",
      "used_at",
      "used_by",
      "status",
    ]);
    expect(invite).toMatchObject({
      invited_email: "fresh@example.com",
      created_by: "demo@korvane.local",
      status: "pending",
    });
    expect(invite.invite_key).toMatch(/^[A-Z2-9]{8}$/);
    expect(
      (await server().call("POST", "/v1/admin/invites", { token: access, json: { email: "fresh@example.com" } }))
        .status,
    ).toBe(409);
    expect(
      (await server().call("POST", "/v1/admin/invites", { token: access, json: { email: "member@korvane.local" } }))
        .status,
    ).toBe(409);
    expect((await server().ok("POST", `/v1/admin/invites/${invite.id}/revoke`, { token: access })).status).toBe(
      "revoked",
    );
    expect((await server().call("POST", `/v1/admin/invites/${invite.id}/revoke`, { token: access })).status).toBe(409);
  });

  it("shows expired invitations as expired", async () => {
    const { access } = await server().login();
    await server().ok("POST", "/__control/clock", { json: { advanceSeconds: 8 * 86400 } });
    const fresh = await server().login();
    const invites = await server().ok("GET", "/v1/admin/invites", { token: fresh.access });
    expect(invites.find((invite: any) => invite.id === "invite_1").status).toBe("expired");
    expect(access).not.toBe(fresh.access);
  });

  it("saves and verifies the e-mail setup without showing the key", async () => {
    const { access } = await server().login();
    expect(await server().ok("GET", "/v1/admin/email-setup", { token: access })).toMatchObject({
      configured: false,
      has_api_key: false,
    });
    expect((await server().call("POST", "/v1/admin/email-setup/verify", { token: access })).status).toBe(409);
    const bad = await server().call("PUT", "/v1/admin/email-setup", {
      token: access,
      json: { provider: "smtp", sender_name: "K", from_address: "a@b.co", api_key: "x" },
    });
    expect(bad.status).toBe(422);
    const saved = await server().ok("PUT", "/v1/admin/email-setup", {
      token: access,
      json: { provider: "resend", sender_name: "Korvane", from_address: "noreply@korvane.local", api_key: "re_secret" },
    });
    expect(Object.keys(saved)).toEqual([
      "configured",
      "provider",
      "sender_name",
      "from_address",
      "status",
      "last_validated_at",
      "last_validation_error",
      "has_api_key",
      "updated_at",
    ]);
    expect(JSON.stringify(saved)).not.toContain("re_secret");
    expect((await server().ok("POST", "/v1/admin/email-setup/verify", { token: access })).status).toBe("verified");
  });
});

describe("pinned applications", () => {
  it("lists pins by position and keeps one pin per path", async () => {
    const { access } = await server().login();
    const list = await server().ok("GET", "/v1/pinned-applications", { token: access });
    expect(list.applications.map((pin: any) => pin.id)).toEqual(["pin_1", "pin_2"]);
    expect(Object.keys(list.applications[0])).toEqual([
      "id",
      "document_id",
      "path",
      "title",
      "icon",
      "position",
      "created_at",
      "updated_at",
    ]);

    const replaced = await server().ok("PUT", "/v1/pinned-applications/by-target", {
      token: access,
      json: { path: "workspace/dashboards/roadmap.html", title: "Plan", icon: "target", position: -1 },
    });
    expect(replaced).toMatchObject({ id: "pin_2", title: "Plan", position: -1, document_id: null });
    const added = await server().ok("PUT", "/v1/pinned-applications/by-target", {
      token: access,
      json: { path: "workspace/Welcome.md", title: "", icon: "" },
    });
    expect(added).toMatchObject({ id: "pin_3", title: "Welcome.md", icon: "layout-dashboard", position: 1 });
    const after = await server().ok("GET", "/v1/pinned-applications", { token: access });
    expect(after.applications.map((pin: any) => pin.id)).toEqual(["pin_2", "pin_1", "pin_3"]);
  });

  it("deletes a pin, and 404s for one that is gone", async () => {
    const { access } = await server().login();
    expect((await server().call("DELETE", "/v1/pinned-applications/pin_1", { token: access })).status).toBe(204);
    expect((await server().call("DELETE", "/v1/pinned-applications/pin_1", { token: access })).status).toBe(404);
  });

  it("refuses a bad path", async () => {
    const { access } = await server().login();
    const answer = await server().call("PUT", "/v1/pinned-applications/by-target", {
      token: access,
      json: { path: "/etc", title: "x", icon: "x" },
    });
    expect(answer.body).toMatchObject({ error: { code: "invalid_path" } });
  });
});
