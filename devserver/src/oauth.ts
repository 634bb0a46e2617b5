// The authorization side of the desktop and web sign-in flows, standing in
// for Google, Microsoft and OAuth-protected MCP servers: auth-url requests are
// remembered as flows, /oauth/authorize redirects back with a code, and an
// exchange checks everything the flow remembered (RFC 6749, RFC 7636 S256).

import { createHash, randomBytes } from "node:crypto";
import type { App } from "./app.js";
import type { RequestContext } from "./http/context.js";
import { HttpError, html, invalid, redirect } from "./http/reply.js";
import { bodyObject, optionalText, requiredText } from "./http/validate.js";
import type { OAuthFlow, User } from "./state.js";

export type Provider = OAuthFlow["provider"];

const CODE_LIFETIME_MS = 10 * 60_000;
const UNRESERVED = /^[A-Za-z0-9\-._~]{43,128}$/;

const SCOPES: Record<Provider, string> = {
  google: "openid email https://www.googleapis.com/auth/gmail.compose",
  microsoft: "offline_access Mail.ReadWrite Mail.Send",
  mcp: "mcp",
};

function grantError(message: string): HttpError {
  return new HttpError(400, "invalid_grant", message);
}

export function s256(verifier: string): string {
  return createHash("sha256").update(verifier, "ascii").digest("base64url");
}

/** RFC 8252: a native app's redirect goes to a loopback address over plain http. */
function isLoopbackRedirect(uri: string): boolean {
  try {
    const url = new URL(uri);
    return url.protocol === "http:" && ["localhost", "127.0.0.1", "[::1]"].includes(url.hostname) && url.port !== "";
  } catch {
    return false;
  }
}

function isWebRedirect(uri: string): boolean {
  try {
    const url = new URL(uri);
    return url.protocol === "http:" || url.protocol === "https:";
  } catch {
    return false;
  }
}

/** Reads an auth-url request, remembers the flow, and answers the authorization URL. */
export function beginFlow(
  ctx: RequestContext<App>,
  user: User,
  provider: Provider,
  connectionId: string | null,
): { url: string } {
  const body = bodyObject(ctx);
  const runtime = requiredText(body, "runtime");
  const redirectUri = optionalText(body, "redirect_uri");
  const challenge = optionalText(body, "code_challenge");
  const method = optionalText(body, "code_challenge_method");
  if (runtime !== "desktop" && runtime !== "web")
    throw invalid('runtime must be "desktop" or "web".', "invalid_runtime");
  if (redirectUri === null) throw invalid("redirect_uri is required.", "invalid_redirect_uri");
  if (runtime === "desktop") {
    if (!isLoopbackRedirect(redirectUri))
      throw invalid("A desktop redirect_uri must be a loopback http address with a port.", "invalid_redirect_uri");
    if (challenge === null || method !== "S256")
      throw invalid("A desktop sign-in needs a code_challenge with method S256.", "pkce_required");
  } else if (!isWebRedirect(redirectUri)) {
    throw invalid("redirect_uri must be an http or https address.", "invalid_redirect_uri");
  }
  if (challenge !== null && !UNRESERVED.test(challenge))
    throw invalid("code_challenge is malformed.", "invalid_code_challenge");
  if (challenge !== null && method !== "S256" && method !== "plain")
    throw invalid('code_challenge_method must be "S256".', "invalid_code_challenge");

  const state = ctx.app.state;
  const flow: OAuthFlow = {
    state: randomBytes(18).toString("base64url"),
    provider,
    userId: user.id,
    connectionId,
    runtime,
    redirectUri,
    codeChallenge: challenge,
    codeChallengeMethod: challenge === null ? null : method,
    code: null,
    createdAt: state.clock.iso(),
    used: false,
  };
  state.oauthFlows.set(flow.state, flow);
  const query = new URLSearchParams({
    response_type: "code",
    client_id: `korvane-devserver-${provider}`,
    redirect_uri: redirectUri,
    scope: SCOPES[provider],
    state: flow.state,
  });
  if (challenge !== null) {
    query.set("code_challenge", challenge);
    query.set("code_challenge_method", flow.codeChallengeMethod!);
  }
  return { url: `${ctx.app.origin}/oauth/authorize?${query.toString()}` };
}

function withQuery(uri: string, params: Record<string, string>): string {
  const url = new URL(uri);
  for (const [key, value] of Object.entries(params)) url.searchParams.set(key, value);
  return url.toString();
}

/** The provider's consent page, approved at once unless the control API scripted another outcome. */
export function authorizePage(ctx: RequestContext<App>) {
  const state = ctx.app.state;
  const flow = state.oauthFlows.get(ctx.query.get("state") ?? "");
  if (!flow || flow.used) return html("<!doctype html><p>Unknown or finished authorization request.</p>", 400);
  if (ctx.query.get("redirect_uri") !== flow.redirectUri)
    return html("<!doctype html><p>redirect_uri does not match.</p>", 400);
  const outcome =
    ctx.app.control?.oauthOutcomes.take(
      (candidate) => candidate.provider === "*" || candidate.provider === flow.provider,
    ) ?? null;
  if (outcome?.challenge !== undefined && flow.codeChallenge !== null) flow.codeChallenge = outcome.challenge;
  if (outcome?.error !== undefined) {
    return redirect(withQuery(flow.redirectUri, { error: outcome.error, state: outcome.state ?? flow.state }));
  }
  flow.code = randomBytes(18).toString("base64url");
  flow.createdAt = state.clock.iso();
  return redirect(
    withQuery(flow.redirectUri, { code: outcome?.code ?? flow.code, state: outcome?.state ?? flow.state }),
  );
}

export interface Exchange {
  runtime: string;
  code: string;
  state: string;
  redirectUri: string;
  verifier: string | null;
}

export function readExchange(ctx: RequestContext<App>): Exchange {
  const body = bodyObject(ctx);
  return {
    runtime: requiredText(body, "runtime"),
    code: requiredText(body, "code", { allowBlank: true }),
    state: requiredText(body, "state", { allowBlank: true }),
    redirectUri: requiredText(body, "redirect_uri"),
    verifier: optionalText(body, "code_verifier"),
  };
}

/** Checks an exchange against its flow and uses the flow up; 400 invalid_grant on any mismatch. */
export function completeFlow(
  app: App,
  userId: string,
  provider: Provider,
  exchange: Exchange,
  connectionId: string | null = null,
): OAuthFlow {
  const state = app.state;
  const flow = state.oauthFlows.get(exchange.state);
  if (!flow || flow.provider !== provider || flow.userId !== userId || flow.connectionId !== connectionId) {
    throw grantError("Unknown authorization state.");
  }
  if (flow.used) throw grantError("This authorization was already used.");
  if (exchange.runtime !== flow.runtime) throw grantError("runtime does not match the authorization request.");
  if (exchange.redirectUri !== flow.redirectUri)
    throw grantError("redirect_uri does not match the authorization request.");
  if (flow.code === null || exchange.code !== flow.code) throw grantError("Invalid authorization code.");
  if (Date.parse(flow.createdAt) + CODE_LIFETIME_MS < state.clock.now())
    throw grantError("The authorization code expired.");
  if (flow.codeChallenge !== null) {
    if (exchange.verifier === null) throw grantError("code_verifier is required.");
    const derived = flow.codeChallengeMethod === "plain" ? exchange.verifier : s256(exchange.verifier);
    if (derived !== flow.codeChallenge) throw grantError("code_verifier does not match the code challenge.");
  }
  flow.used = true;
  return flow;
}
