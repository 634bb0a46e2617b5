// MCP server connections and the catalogue of managed MCP apps.

import type { App } from "../app.js";
import { requireUser } from "./guards.js";
import type { RequestContext } from "../http/context.js";
import { empty, invalid, json, notFound } from "../http/reply.js";
import {
  bodyObject,
  optionalText,
  optionalTextList,
  optionalTextMap,
  requiredBoolean,
  requiredText,
  type Body,
} from "../http/validate.js";
import { beginFlow, completeFlow, readExchange } from "../oauth.js";
import { mcpConnection } from "../records.js";
import type { DevState, McpConnection, User } from "../state.js";
import type { ApiRouter } from "./apiRouter.js";

interface ManagedApp {
  appKey: string;
  label: string;
  transport: string;
  url: string;
  /** GitHub is connected with a personal access token instead of OAuth. */
  tokenOnly: boolean;
}

const CATALOGUE: ManagedApp[] = [
  {
    appKey: "notion",
    label: "Notion",
    transport: "streamable_http",
    url: "https://mcp.notion.com/mcp",
    tokenOnly: false,
  },
  {
    appKey: "jira",
    label: "Jira",
    transport: "streamable_http",
    url: "https://mcp.atlassian.com/v1/mcp",
    tokenOnly: false,
  },
  {
    appKey: "linear",
    label: "Linear",
    transport: "streamable_http",
    url: "https://mcp.linear.app/mcp",
    tokenOnly: false,
  },
  {
    appKey: "github",
    label: "GitHub",
    transport: "streamable_http",
    url: "https://api.githubcopilot.com/mcp/",
    tokenOnly: true,
  },
];

const TRANSPORTS = ["stdio", "streamable_http"];

function isHttpUrl(value: string): boolean {
  try {
    const url = new URL(value);
    return url.protocol === "http:" || url.protocol === "https:";
  } catch {
    return false;
  }
}

function hasAuthorization(map: Record<string, string> | null): boolean {
  return map !== null && Object.keys(map).some((key) => key.toLowerCase() === "authorization");
}

/** A network server that gets no credentials from its settings must be authorized through OAuth. */
function needsOAuth(connection: McpConnection): boolean {
  return (
    connection.transport === "streamable_http" &&
    connection.bearerTokenEnvVar === null &&
    !hasAuthorization(connection.headers) &&
    !hasAuthorization(connection.headerEnv)
  );
}

function checkShape(connection: McpConnection): void {
  if (connection.label.trim() === "") throw invalid("label must not be blank.");
  if (!TRANSPORTS.includes(connection.transport))
    throw invalid('transport must be "stdio" or "streamable_http".', "invalid_transport");
  if (connection.transport === "stdio" && (connection.command ?? "").trim() === "")
    throw invalid("A stdio server needs a command.");
  if (connection.transport === "streamable_http" && !isHttpUrl(connection.url ?? "")) {
    throw invalid("A streamable_http server needs an http or https url.", "invalid_url");
  }
}

type Settings = Pick<
  McpConnection,
  | "label"
  | "transport"
  | "url"
  | "command"
  | "args"
  | "cwd"
  | "bearerTokenEnvVar"
  | "headers"
  | "headerEnv"
  | "env"
  | "envPassthrough"
  | "enabled"
>;

const KEYS: [keyof Body & string, keyof Settings, (body: Body, key: string) => unknown][] = [
  ["label", "label", (body, key) => requiredText(body, key, { allowBlank: true })],
  ["transport", "transport", (body, key) => requiredText(body, key)],
  ["url", "url", optionalText],
  ["command", "command", optionalText],
  ["args", "args", optionalTextList],
  ["cwd", "cwd", optionalText],
  ["bearer_token_env_var", "bearerTokenEnvVar", optionalText],
  ["headers", "headers", optionalTextMap],
  ["header_env", "headerEnv", optionalTextMap],
  ["env", "env", optionalTextMap],
  ["env_passthrough", "envPassthrough", optionalTextList],
  ["enabled", "enabled", (body, key) => requiredBoolean(body, key)],
];

/** An empty text, list or object stores nothing, so that it clears a value in a patch. */
function nothingIfEmpty(value: unknown): unknown {
  if (value === "") return null;
  if (Array.isArray(value) && value.length === 0) return null;
  if (value !== null && typeof value === "object" && !Array.isArray(value) && Object.keys(value).length === 0)
    return null;
  return value;
}

const WRITE_ONLY = ["headers", "env"];

/**
 * The settings a body gives. In a patch an absent or null key keeps the stored value (the
 * desktop leaves nulls out, so null cannot mean anything else), and an empty value clears an
 * optional one. The write-only secret maps cannot be read back, so a patch merges them by name:
 * it sets the names it gives and keeps the others; no patch removes a stored secret.
 */
function settingsOf(body: Body, patch: boolean, stored?: McpConnection): Partial<Settings> {
  const settings: Partial<Settings> = {};
  for (const [key, field, read] of KEYS) {
    if (patch && (!(key in body) || body[key] === null)) continue;
    const value = read(body, key);
    if (patch && stored && WRITE_ONLY.includes(key)) {
      const merged = {
        ...((stored[field] as Record<string, string> | null) ?? {}),
        ...(value as Record<string, string>),
      };
      (settings as Record<string, unknown>)[field] = nothingIfEmpty(merged);
      continue;
    }
    const fixed = key === "label" || key === "transport" || key === "enabled";
    (settings as Record<string, unknown>)[field] = fixed ? value : nothingIfEmpty(value);
  }
  return settings;
}

function ownConnection(ctx: RequestContext<App>, user: User): McpConnection {
  const connection = ctx.app.state.mcpConnections.get(ctx.params.connectionId!);
  if (!connection || connection.userId !== user.id) throw notFound("MCP connection not found.");
  return connection;
}

function newConnection(state: DevState, user: User, settings: Settings, appKey: string | null): McpConnection {
  const now = state.clock.iso();
  const connection: McpConnection = {
    id: state.ids.next("mcp"),
    userId: user.id,
    appKey,
    ...settings,
    authRequired: false,
    lastError: null,
    createdAt: now,
    updatedAt: now,
  };
  connection.authRequired = needsOAuth(connection);
  return connection;
}

function appConnection(state: DevState, user: User, appKey: string): McpConnection | null {
  return (
    [...state.mcpConnections.values()].find(
      (connection) => connection.userId === user.id && connection.appKey === appKey,
    ) ?? null
  );
}

function managedApp(state: DevState, user: User, app: ManagedApp) {
  const connection = appConnection(state, user, app.appKey);
  return {
    app_key: app.appKey,
    label: app.label,
    transport: app.transport,
    url: app.url,
    connection: connection ? mcpConnection(connection) : null,
  };
}

function catalogueApp(appKey: string): ManagedApp {
  const app = CATALOGUE.find((candidate) => candidate.appKey === appKey);
  if (!app) throw notFound("Unknown managed app.");
  return app;
}

function appSettings(app: ManagedApp): Settings {
  return {
    label: app.label,
    transport: app.transport,
    url: app.url,
    command: null,
    args: null,
    cwd: null,
    bearerTokenEnvVar: null,
    headers: null,
    headerEnv: null,
    env: null,
    envPassthrough: null,
    enabled: true,
  };
}

export function addMcpRoutes(router: ApiRouter): void {
  // The app routes come first: "apps" would otherwise be taken for a connection id.
  router.add("GET", "/v1/integrations/mcp/apps", (ctx) => {
    const user = requireUser(ctx);
    return json(CATALOGUE.map((app) => managedApp(ctx.app.state, user, app)));
  });
  router.add("POST", "/v1/integrations/mcp/apps/github/token", (ctx) => {
    const user = requireUser(ctx);
    const state = ctx.app.state;
    const token = requiredText(bodyObject(ctx), "token").trim();
    if (!/^(ghp_|github_pat_)\S+$/.test(token)) throw invalid("GitHub rejected this token.", "invalid_token");
    const app = catalogueApp("github");
    let connection = appConnection(state, user, app.appKey);
    if (!connection) {
      connection = newConnection(state, user, appSettings(app), app.appKey);
      state.mcpConnections.set(connection.id, connection);
    }
    connection.headers = { Authorization: `Bearer ${token}` };
    connection.authRequired = false;
    connection.lastError = null;
    connection.updatedAt = state.clock.iso();
    return json(managedApp(state, user, app));
  });
  router.add("POST", "/v1/integrations/mcp/apps/:appKey", (ctx) => {
    const user = requireUser(ctx);
    const state = ctx.app.state;
    const app = catalogueApp(ctx.params.appKey!);
    if (app.tokenOnly) throw invalid("GitHub connects with a personal access token.", "token_required");
    if (!appConnection(state, user, app.appKey)) {
      const connection = newConnection(state, user, appSettings(app), app.appKey);
      state.mcpConnections.set(connection.id, connection);
    }
    return json(managedApp(state, user, app));
  });
  router.add("DELETE", "/v1/integrations/mcp/apps/:appKey", (ctx) => {
    const user = requireUser(ctx);
    const connection = appConnection(ctx.app.state, user, catalogueApp(ctx.params.appKey!).appKey);
    if (connection) ctx.app.state.mcpConnections.delete(connection.id);
    return empty();
  });

  router.add("GET", "/v1/integrations/mcp", (ctx) => {
    const user = requireUser(ctx);
    const connections = [...ctx.app.state.mcpConnections.values()].filter(
      (connection) => connection.userId === user.id,
    );
    return json(connections.map(mcpConnection));
  });
  router.add("POST", "/v1/integrations/mcp", (ctx) => {
    const user = requireUser(ctx);
    const state = ctx.app.state;
    const settings = settingsOf(bodyObject(ctx), false) as Settings;
    const connection = newConnection(state, user, settings, null);
    checkShape(connection);
    state.mcpConnections.set(connection.id, connection);
    return json(mcpConnection(connection), 201);
  });
  router.add("PATCH", "/v1/integrations/mcp/:connectionId", (ctx) => {
    const user = requireUser(ctx);
    const connection = ownConnection(ctx, user);
    const patch = settingsOf(bodyObject(ctx), true, connection);
    const next = { ...connection, ...patch };
    checkShape(next);
    const reachChanged = (["transport", "url", "bearerTokenEnvVar", "headers", "headerEnv"] as const).some(
      (key) => key in patch,
    );
    Object.assign(connection, patch, { updatedAt: ctx.app.state.clock.iso() });
    if (reachChanged) connection.authRequired = needsOAuth(connection);
    return json(mcpConnection(connection));
  });
  router.add("DELETE", "/v1/integrations/mcp/:connectionId", (ctx) => {
    const user = requireUser(ctx);
    ctx.app.state.mcpConnections.delete(ownConnection(ctx, user).id);
    return empty();
  });
  router.add("POST", "/v1/integrations/mcp/:connectionId/auth-url", (ctx) => {
    const user = requireUser(ctx);
    const connection = ownConnection(ctx, user);
    if (connection.transport !== "streamable_http")
      throw invalid("This connection does not use OAuth.", "oauth_unsupported");
    return json(beginFlow(ctx, user, "mcp", connection.id));
  });
  router.add("POST", "/v1/integrations/mcp/:connectionId/exchange", (ctx) => {
    const user = requireUser(ctx);
    const connection = ownConnection(ctx, user);
    completeFlow(ctx.app, user.id, "mcp", readExchange(ctx), connection.id);
    connection.authRequired = false;
    connection.lastError = null;
    connection.updatedAt = ctx.app.state.clock.iso();
    return json(mcpConnection(connection));
  });
}
