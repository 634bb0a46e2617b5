import { describe, expect, it } from "vitest";
import { useServer } from "./helpers.js";

const server = useServer();

describe("sign-in", () => {
  it("answers tokens and the user in declaration order", async () => {
    const answer = await server().call("POST", "/v1/auth/login", {
      json: { email: "demo@korvane.local", password: "demo-password" },
    });
    expect(answer.status).toBe(200);
    const body = answer.body as any;
    expect(Object.keys(body)).toEqual(["tokens", "user"]);
    expect(Object.keys(body.tokens)).toEqual(["access_token", "refresh_token", "expires_in", "token_type"]);
    expect(body.tokens.expires_in).toBe(900);
    expect(body.user).toEqual({
      id: "user_demo",
      email: "demo@korvane.local",
      full_name: "Demo User",
      role: "admin",
      is_active: true,
      created_at: expect.any(String),
    });
  });

  it.each([
    ["wrong password", "demo@korvane.local", "nope", 401, "invalid_credentials"],
    ["unknown address", "ghost@korvane.local", "demo-password", 401, "invalid_credentials"],
    ["deactivated account", "former@korvane.local", "former-password", 403, "account_inactive"],
  ])("refuses a %s", async (_name, email, password, status, code) => {
    const answer = await server().call("POST", "/v1/auth/login", { json: { email, password } });
    expect(answer.status).toBe(status);
    expect(answer.body).toMatchObject({ error: { code } });
    if (status === 401) expect((answer.body as any).error.message).toBe("Invalid email or password");
  });

  it("matches the e-mail address without regard to case or blanks", async () => {
    const answer = await server().call("POST", "/v1/auth/login", {
      json: { email: " Demo@Korvane.LOCAL ", password: "demo-password" },
    });
    expect(answer.status).toBe(200);
  });

  it("refuses a body without the fields", async () => {
    expect((await server().call("POST", "/v1/auth/login", { json: { email: "demo@korvane.local" } })).status).toBe(422);
    expect((await server().call("POST", "/v1/auth/login", { body: "{oops" })).status).toBe(400);
  });
});

describe("tokens", () => {
  it("needs a bearer token on user routes", async () => {
    for (const headers of [{}, { authorization: "Bearer " }, { authorization: "Bearer kat_unknown" }] as Record<
      string,
      string
    >[]) {
      const answer = await server().call("GET", "/v1/chat-projects", { headers });
      expect(answer.status).toBe(401);
    }
  });

  it("expires access tokens after their lifetime", async () => {
    const { access } = await server().login();
    expect((await server().call("GET", "/v1/chat-projects", { token: access })).status).toBe(200);
    await server().ok("POST", "/__control/clock", { json: { advanceSeconds: 901 } });
    const answer = await server().call("GET", "/v1/chat-projects", { token: access });
    expect(answer.status).toBe(401);
    expect(answer.body).toMatchObject({ error: { code: "token_expired" } });
  });

  it("rotates refresh tokens, and a reused one ends the whole family", async () => {
    const first = await server().login();
    const rotated = await server().ok("POST", "/v1/auth/refresh", { json: { refresh_token: first.refresh } });
    expect(rotated.tokens.refresh_token).not.toBe(first.refresh);
    expect(rotated.user.id).toBe("user_demo");

    const reused = await server().call("POST", "/v1/auth/refresh", { json: { refresh_token: first.refresh } });
    expect(reused.status).toBe(401);
    expect(reused.body).toMatchObject({ error: { code: "refresh_token_reused" } });
    // The rotated pair was issued in the same family, so it is gone too.
    expect(
      (await server().call("POST", "/v1/auth/refresh", { json: { refresh_token: rotated.tokens.refresh_token } }))
        .status,
    ).toBe(401);
    expect((await server().call("GET", "/v1/chat-projects", { token: rotated.tokens.access_token })).status).toBe(401);
  });

  it("logout revokes the refresh token and its access token, and only once", async () => {
    const session = await server().login();
    const other = await server().login();
    const answer = await server().call("POST", "/v1/auth/logout", { json: { refresh_token: session.refresh } });
    expect(answer.status).toBe(204);
    expect(answer.text).toBe("");
    expect((await server().call("POST", "/v1/auth/logout", { json: { refresh_token: session.refresh } })).status).toBe(
      401,
    );
    expect((await server().call("POST", "/v1/auth/refresh", { json: { refresh_token: session.refresh } })).status).toBe(
      401,
    );
    expect((await server().call("GET", "/v1/chat-projects", { token: session.access })).status).toBe(401);
    // Another sign-in of the same user is untouched.
    expect((await server().call("GET", "/v1/chat-projects", { token: other.access })).status).toBe(200);
  });
});

describe("registration", () => {
  const register = (body: Record<string, unknown>) =>
    server().call("POST", "/v1/auth/register", { json: { password: "long-enough", full_name: null, ...body } });

  it.each([
    ["a pending invitation", { email: "new.person@korvane.local", invite_key: "welcome1" }, 200, null],
    ["an allowed domain without a key", { email: "someone@korvane.local", invite_key: "" }, 200, null],
    ["another domain without a key", { email: "someone@example.com", invite_key: "" }, 422, "invite_required"],
    [
      "an invitation for another address",
      { email: "other@korvane.local", invite_key: "WELCOME1" },
      422,
      "invite_email_mismatch",
    ],
    ["a revoked invitation", { email: "revoked@example.com", invite_key: "REVOKED2" }, 422, "invalid_invite"],
    ["an unknown key", { email: "someone@korvane.local", invite_key: "NOPE" }, 422, "invalid_invite"],
    ["a taken address", { email: "Member@korvane.local", invite_key: "" }, 409, "email_taken"],
    ["a short password", { email: "someone@korvane.local", invite_key: "", password: "short" }, 422, "weak_password"],
    ["a malformed address", { email: "not-an-address", invite_key: "" }, 422, "invalid_email"],
  ])("with %s", async (_name, body, status, code) => {
    const answer = await register(body);
    expect(answer.status).toBe(status);
    if (code) expect(answer.body).toMatchObject({ error: { code } });
  });

  it("uses up the invitation and signs the new user in", async () => {
    const answer = await register({
      email: "new.person@korvane.local",
      invite_key: "WELCOME1",
      full_name: "New Person",
    });
    const body = answer.body as any;
    expect(body.user).toMatchObject({ email: "new.person@korvane.local", full_name: "New Person", role: "member" });
    expect((await server().call("GET", "/v1/chat-projects", { token: body.tokens.access_token })).status).toBe(200);
    expect((await register({ email: "new.person@korvane.local", invite_key: "WELCOME1" })).status).toBe(409);
    const { access } = await server().login();
    const invites = await server().ok("GET", "/v1/admin/invites", { token: access });
    expect(invites.find((invite: any) => invite.id === "invite_1")).toMatchObject({
      status: "used",
      used_by: body.user.id,
    });
  });

  it("stores an empty full name as none", async () => {
    const answer = await register({ email: "blank@korvane.local", invite_key: "", full_name: "" });
    expect((answer.body as any).user.full_name).toBeNull();
  });

  it("follows the server settings", async () => {
    await server().ok("PATCH", "/__control/settings", {
      json: { registration_enabled: false, allowed_registration_domains: [], knowledge_events_enabled: false },
    });
    expect(await server().ok("GET", "/v1/auth/config")).toEqual({
      registration_enabled: false,
      allowed_registration_domains: [],
      knowledge_events_enabled: false,
    });
    const answer = await register({ email: "new.person@korvane.local", invite_key: "WELCOME1" });
    expect(answer.status).toBe(403);
  });
});

describe("profile", () => {
  it("changes and clears the full name", async () => {
    const { access } = await server().login();
    expect(await server().ok("PATCH", "/v1/auth/me", { token: access, json: { full_name: "  Dee  " } })).toMatchObject({
      full_name: "Dee",
    });
    expect(await server().ok("PATCH", "/v1/auth/me", { token: access, json: { full_name: null } })).toMatchObject({
      full_name: null,
    });
  });

  it("changes the password only with the current one", async () => {
    const { access } = await server().login();
    const wrong = await server().call("POST", "/v1/auth/me/password", {
      token: access,
      json: { current_password: "x", new_password: "brand-new-pass" },
    });
    expect(wrong.status).toBe(422);
    const short = await server().call("POST", "/v1/auth/me/password", {
      token: access,
      json: { current_password: "demo-password", new_password: "tiny" },
    });
    expect(short.status).toBe(422);
    const ok = await server().call("POST", "/v1/auth/me/password", {
      token: access,
      json: { current_password: "demo-password", new_password: "brand-new-pass" },
    });
    expect(ok.status).toBe(204);
    expect(
      (
        await server().call("POST", "/v1/auth/login", {
          json: { email: "demo@korvane.local", password: "demo-password" },
        })
      ).status,
    ).toBe(401);
    await server().login("demo@korvane.local", "brand-new-pass");
  });
});
