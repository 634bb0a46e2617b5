// Integration statuses: Google and Microsoft (OAuth), Notion and Slack (tokens).

import type { App } from "../app.js";
import { requireAdmin, requireUser } from "./guards.js";
import type { RequestContext } from "../http/context.js";
import { empty, html, invalid, json } from "../http/reply.js";
import { bodyObject, requiredText } from "../http/validate.js";
import { authorizePage, beginFlow, completeFlow, readExchange, type Provider } from "../oauth.js";
import { notionStatus, oauthStatus, slackStatus } from "../records.js";
import type { DevState, NotionConnection, OAuthConnection, User } from "../state.js";
import type { ApiRouter } from "./apiRouter.js";

const GRANTED: Record<"google" | "microsoft", string[]> = {
  google: ["openid", "email", "https://www.googleapis.com/auth/gmail.compose"],
  microsoft: ["offline_access", "Mail.ReadWrite", "Mail.Send"],
};

function connect(state: DevState, user: User, provider: "google" | "microsoft"): OAuthConnection {
  const now = state.clock.iso();
  const connection = { email: user.email, scopes: [...GRANTED[provider]], connectedAt: now, updatedAt: now };
  state.integrationsOf(user.id)[provider] = connection;
  return connection;
}

function notionToken(
  state: DevState,
  ctx: RequestContext<App>,
  scope: NotionConnection["credentialScope"],
  previous: NotionConnection | null,
): NotionConnection {
  const body = bodyObject(ctx);
  const label = requiredText(body, "label").trim();
  const token = requiredText(body, "notion_token").trim();
  if (!/^(secret_|ntn_)\S+$/.test(token)) throw invalid("Notion rejected this token.", "invalid_token");
  const now = state.clock.iso();
  return {
    id: previous?.id ?? state.ids.next("notion"),
    credentialScope: scope,
    label,
    status: "connected",
    lastValidatedAt: now,
    createdAt: previous?.createdAt ?? now,
    updatedAt: now,
  };
}

/** The Google flow that ends on this server's own callback page (desktop). */
function googleCallback(ctx: RequestContext<App>) {
  const state = ctx.app.state;
  const flow = state.oauthFlows.get(ctx.query.get("state") ?? "");
  const error = ctx.query.get("error");
  if (error !== null)
    return html(`<!doctype html><p>Google connection was not completed (${error.replace(/[<>&]/g, "")}).</p>`, 400);
  if (!flow || flow.provider !== "google") return html("<!doctype html><p>Unknown Google authorization.</p>", 400);
  try {
    completeFlow(ctx.app, flow.userId, "google", {
      runtime: flow.runtime,
      code: ctx.query.get("code") ?? "",
      state: flow.state,
      redirectUri: flow.redirectUri,
      verifier: null,
    });
  } catch (failure) {
    return html(`<!doctype html><p>${(failure as Error).message}</p>`, 400);
  }
  const user = state.users.get(flow.userId);
  if (user) connect(state, user, "google");
  return html(
    '<!doctype html><html><body><p>Google is connected. You can return to Korvane.</p><p><a href="korvane://integrations/google/connected">Open Korvane</a></p></body></html>',
  );
}

function oauthRoutes(router: ApiRouter, provider: "google" | "microsoft"): void {
  const base = `/v1/integrations/${provider}`;
  router.add("GET", base, (ctx) => {
    const user = requireUser(ctx);
    return json(oauthStatus(provider, ctx.app.state.integrationsOf(user.id)[provider]));
  });
  router.add("DELETE", base, (ctx) => {
    const user = requireUser(ctx);
    ctx.app.state.integrationsOf(user.id)[provider] = null;
    return empty();
  });
  router.add("POST", `${base}/url`, (ctx) => json(beginFlow(ctx, requireUser(ctx), provider satisfies Provider, null)));
  router.add("POST", `${base}/exchange`, (ctx) => {
    const user = requireUser(ctx);
    completeFlow(ctx.app, user.id, provider, readExchange(ctx));
    return json(oauthStatus(provider, connect(ctx.app.state, user, provider)));
  });
}

export function addIntegrationRoutes(router: ApiRouter): void {
  router.add("GET", "/oauth/authorize", authorizePage);
  router.add("GET", "/v1/integrations/google/callback", googleCallback);

  router.add("GET", "/v1/integrations/status", (ctx) => {
    const user = requireUser(ctx);
    const state = ctx.app.state;
    const mine = state.integrationsOf(user.id);
    return json({
      google: oauthStatus("google", mine.google),
      microsoft: oauthStatus("microsoft", mine.microsoft),
      notion: notionStatus(state.workspaceNotion),
      slack: slackStatus(state.slack),
    });
  });
  oauthRoutes(router, "google");
  oauthRoutes(router, "microsoft");

  router.add("GET", "/v1/integrations/notion/status", (ctx) => {
    requireUser(ctx);
    return json(notionStatus(ctx.app.state.workspaceNotion));
  });
  router.add("POST", "/v1/integrations/notion/internal-token", (ctx) => {
    requireAdmin(ctx);
    const state = ctx.app.state;
    state.workspaceNotion = notionToken(state, ctx, "workspace", state.workspaceNotion);
    return json(notionStatus(state.workspaceNotion));
  });
  router.add("DELETE", "/v1/integrations/notion", (ctx) => {
    requireAdmin(ctx);
    ctx.app.state.workspaceNotion = null;
    return empty();
  });
  router.add("GET", "/v1/integrations/notion/personal/status", (ctx) => {
    const user = requireUser(ctx);
    return json(notionStatus(ctx.app.state.integrationsOf(user.id).notionPersonal));
  });
  router.add("POST", "/v1/integrations/notion/personal-token", (ctx) => {
    const user = requireUser(ctx);
    const state = ctx.app.state;
    const mine = state.integrationsOf(user.id);
    mine.notionPersonal = notionToken(state, ctx, "personal", mine.notionPersonal);
    return json(notionStatus(mine.notionPersonal));
  });
  router.add("DELETE", "/v1/integrations/notion/personal", (ctx) => {
    const user = requireUser(ctx);
    ctx.app.state.integrationsOf(user.id).notionPersonal = null;
    return empty();
  });

  router.add("GET", "/v1/integrations/slack/status", (ctx) => {
    requireUser(ctx);
    return json(slackStatus(ctx.app.state.slack));
  });
  router.add("POST", "/v1/integrations/slack/bot-token", (ctx) => {
    requireAdmin(ctx);
    const state = ctx.app.state;
    const body = bodyObject(ctx);
    const label = requiredText(body, "label").trim();
    const token = requiredText(body, "bot_token").trim();
    if (!/^xoxb-\S+$/.test(token)) throw invalid("Slack rejected this bot token.", "invalid_token");
    const now = state.clock.iso();
    state.slack = {
      id: state.slack?.id ?? state.ids.next("slack"),
      label,
      status: "connected",
      teamId: "T0KORVANE",
      teamName: "Korvane Demo",
      botUserId: "U0KORVBOT",
      lastValidatedAt: now,
      createdAt: state.slack?.createdAt ?? now,
      updatedAt: now,
    };
    return json(slackStatus(state.slack));
  });
}
