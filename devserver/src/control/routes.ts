// The control API's routes under /__control/, built only when the server runs
// for tests.

import type { App } from "../app.js";
import type { ChatScript } from "../assistant.js";
import { resumeTurns } from "../chatTurns.js";
import { stageDraft } from "../emailDrafts.js";
import type { Handler, RequestContext } from "../http/context.js";
import { badRequest, empty, json, notFound } from "../http/reply.js";
import { Router } from "../http/router.js";
import { normalizeKnowledgePath, publishKnowledgeChange } from "../knowledge.js";
import { conversationSummary } from "../records.js";
import type { Control, OAuthOutcome, ScriptedAnswer } from "../registries.js";
import { validateFaultOptions } from "../sockets/faults.js";
import { bigFolder, longConversation } from "./fixtures.js";

export const CONTROL_PREFIX = "/__control";

function objectBody(ctx: RequestContext<App>): Record<string, unknown> {
  const body = ctx.body.length === 0 ? {} : ctx.json();
  if (typeof body !== "object" || body === null || Array.isArray(body)) throw badRequest("Expected a JSON object.");
  return body as Record<string, unknown>;
}

function repeat(body: Record<string, unknown>): { times: number; sticky: boolean } {
  const times = body.times ?? 1;
  if (!Number.isInteger(times) || (times as number) < 1) throw badRequest("times must be a positive integer.");
  return { times: times as number, sticky: body.sticky === true };
}

function plainErrorsAsBadRequest<T>(run: () => T): T {
  try {
    return run();
  } catch (error) {
    throw badRequest((error as Error).message);
  }
}

function control(ctx: RequestContext<App>): Control {
  // The router is only built when the control API exists.
  return ctx.app.control as Control;
}

export function buildControlRouter(): Router<Handler<App>> {
  const router = new Router<Handler<App>>();
  const p = (path: string) => `${CONTROL_PREFIX}${path}`;

  router.add("GET", p("/requests"), (ctx) => {
    const prefix = ctx.query.get("pathPrefix");
    const method = ctx.query.get("method")?.toUpperCase();
    return json(
      control(ctx)
        .requests.list()
        .filter((entry) => (prefix === null || entry.path.startsWith(prefix)) && (!method || entry.method === method)),
    );
  });
  router.add("DELETE", p("/requests"), (ctx) => {
    control(ctx).requests.clear();
    return empty();
  });

  router.add("GET", p("/frames"), (ctx) => {
    const stream = ctx.query.get("stream");
    return json(
      control(ctx)
        .frames.list()
        .filter((record) => stream === null || record.stream === stream),
    );
  });
  router.add("DELETE", p("/frames"), (ctx) => {
    control(ctx).frames.clear();
    return empty();
  });

  router.add("GET", p("/scripts"), (ctx) => json(control(ctx).scripts.list().map(describeScript)));
  router.add("POST", p("/scripts"), (ctx) => json(describeScript(control(ctx).scripts.add(ctx.json())), 201));
  router.add("DELETE", p("/scripts"), (ctx) => {
    control(ctx).scripts.clear();
    return empty();
  });
  router.add("DELETE", p("/scripts/:id"), (ctx) => {
    if (!control(ctx).scripts.remove(ctx.params.id!)) throw notFound("No such script.");
    return empty();
  });
  // With `atLeast`, answers once that many answers are held: a test waits for a request to reach the server
  // without polling.
  router.add("GET", p("/held"), async (ctx) => {
    const atLeast = ctx.query.get("atLeast");
    if (atLeast !== null) {
      const count = Number(atLeast);
      if (!Number.isInteger(count) || count < 1) throw badRequest("atLeast must be a positive integer.");
      await control(ctx).held.reached(count);
    }
    return json({ held: control(ctx).held.count });
  });
  router.add("POST", p("/release"), async (ctx) => json({ released: await control(ctx).held.release() }));

  // Every refresh token the server has issued, without the token itself: whose, of which login (family), and
  // whether it can still be used ("active"), was spent by a renewal ("rotated") or ended ("revoked").
  router.add("GET", p("/refresh-tokens"), (ctx) => {
    const email = ctx.query.get("email");
    const state = ctx.app.state;
    return json(
      [...state.refreshTokens.values()]
        .map((record) => ({
          family: record.family,
          user_id: record.userId,
          email: state.users.get(record.userId)?.email ?? null,
          status: record.status,
        }))
        .filter((record) => email === null || record.email === email),
    );
  });

  router.add("GET", p("/stream-faults"), (ctx) => json(control(ctx).faults.list()));
  router.add("POST", p("/stream-faults"), (ctx) => {
    const spec = ctx.json();
    return json(control(ctx).faults.add(plainErrorsAsBadRequest(() => validateFaultOptions(spec))), 201);
  });
  router.add("DELETE", p("/stream-faults"), (ctx) => {
    control(ctx).faults.clear();
    return empty();
  });
  router.add("DELETE", p("/stream-faults/:id"), (ctx) => {
    if (!control(ctx).faults.remove(ctx.params.id!)) throw notFound("No such fault.");
    return empty();
  });

  router.add("POST", p("/chat-script"), (ctx) => {
    const body = objectBody(ctx);
    const { times, sticky } = repeat(body);
    control(ctx).chatScripts.add(body as ChatScript, times, sticky);
    return json(control(ctx).chatScripts.list(), 201);
  });
  router.add("DELETE", p("/chat-script"), (ctx) => {
    control(ctx).chatScripts.clear();
    return empty();
  });
  router.add("POST", p("/chat-resume"), (ctx) => json({ resumed: resumeTurns(ctx.app.state) }));

  // Stages a draft on a conversation, shown by the list after `afterListCalls` more list calls.
  router.add("POST", p("/email-drafts"), (ctx) => {
    const body = objectBody(ctx);
    const conversation =
      typeof body.conversationId === "string" ? ctx.app.state.conversations.get(body.conversationId) : undefined;
    if (!conversation) throw notFound("No such conversation.");
    const after = body.afterListCalls ?? 0;
    if (!Number.isInteger(after) || (after as number) < 0) throw badRequest("afterListCalls must be a whole number.");
    const texts = (key: string) => {
      const value = body[key];
      if (value === undefined) return undefined;
      if (!Array.isArray(value) || !value.every((item) => typeof item === "string"))
        throw badRequest(`${key} must be a list of texts.`);
      return value as string[];
    };
    const text = (key: string) => (typeof body[key] === "string" ? (body[key] as string) : undefined);
    const draft = stageDraft(
      conversation,
      {
        provider: text("provider"),
        to: texts("to"),
        cc: texts("cc"),
        bcc: texts("bcc"),
        subject: text("subject"),
        bodyMarkdown: text("bodyMarkdown"),
      },
      after as number,
    );
    return json(draft, 201);
  });

  // A conversation of `messageCount` messages (questions and Markdown answers in turn) for a user
  // (the demo user unless `email` names another), for page benchmarks of long conversations.
  router.add("POST", p("/conversations"), (ctx) => {
    const body = objectBody(ctx);
    const count = body.messageCount;
    if (!Number.isInteger(count) || (count as number) < 1 || (count as number) > 100_000)
      throw badRequest("messageCount must be a whole number from 1 to 100000.");
    const email = typeof body.email === "string" ? body.email : "demo@korvane.local";
    const user = ctx.app.state.userByEmail(email);
    if (!user) throw notFound("No such user.");
    const title = typeof body.title === "string" && body.title.trim() !== "" ? body.title.trim() : "Long conversation";
    const conversation = longConversation(ctx.app.state, user, title, count as number);
    return json(conversationSummary(conversation), 201);
  });

  // A knowledge folder of `fileCount` small Markdown documents ("file-00001.md", ...) at `path`, for
  // page benchmarks of big folders. A "~" path is the demo user's private area unless `user_id` says whose.
  router.add("POST", p("/knowledge-folder"), (ctx) => {
    const body = objectBody(ctx);
    const count = body.fileCount;
    if (!Number.isInteger(count) || (count as number) < 1 || (count as number) > 100_000)
      throw badRequest("fileCount must be a whole number from 1 to 100000.");
    if (typeof body.path !== "string" || body.path.trim() === "") throw badRequest("path must be a text.");
    const userId = typeof body.user_id === "string" ? body.user_id : "user_demo";
    const folder = normalizeKnowledgePath(body.path);
    bigFolder(ctx.app.state, userId, folder, count as number);
    return json({ path: folder, fileCount: count }, 201);
  });

  router.add("POST", p("/oauth"), (ctx) => {
    const body = objectBody(ctx);
    const { times, sticky } = repeat(body);
    const provider = (body.provider ?? "*") as OAuthOutcome["provider"];
    if (!["google", "microsoft", "mcp", "*"].includes(provider)) throw badRequest("Unknown provider.");
    const outcome: OAuthOutcome = { provider };
    if (typeof body.error === "string") outcome.error = body.error;
    if (typeof body.state === "string") outcome.state = body.state;
    if (typeof body.code === "string") outcome.code = body.code;
    if (typeof body.challenge === "string") outcome.challenge = body.challenge;
    control(ctx).oauthOutcomes.add(outcome, times, sticky);
    return json(control(ctx).oauthOutcomes.list(), 201);
  });
  router.add("DELETE", p("/oauth"), (ctx) => {
    control(ctx).oauthOutcomes.clear();
    return empty();
  });
  router.add("GET", p("/oauth/flows"), (ctx) => json([...ctx.app.state.oauthFlows.values()]));

  router.add("GET", p("/settings"), (ctx) => json(ctx.app.state.settings));
  router.add("PATCH", p("/settings"), (ctx) => {
    const patch = objectBody(ctx);
    plainErrorsAsBadRequest(() => ctx.app.state.updateSettings(patch));
    return json(ctx.app.state.settings);
  });

  router.add("POST", p("/clock"), (ctx) => {
    const body = objectBody(ctx);
    if (typeof body.advanceSeconds !== "number") throw badRequest("advanceSeconds must be a number.");
    ctx.app.state.clock.advance(body.advanceSeconds * 1000);
    return json({ now: ctx.app.state.clock.iso() });
  });

  router.add("POST", p("/knowledge-events"), (ctx) => {
    const body = objectBody(ctx);
    if (typeof body.path !== "string") throw badRequest("path must be a text.");
    return json(publishKnowledgeChange(ctx.app.state, body), 201);
  });

  router.add("POST", p("/close-sockets"), (ctx) => {
    const body = objectBody(ctx);
    const stream = body.stream ?? "*";
    if (!["chat", "knowledge", "*"].includes(stream as string))
      throw badRequest('stream must be "chat", "knowledge" or "*".');
    const code = body.code ?? 1012;
    if (!Number.isInteger(code)) throw badRequest("code must be an integer.");
    let closed = 0;
    for (const session of [...ctx.app.sessions]) {
      if (stream !== "*" && session.kind !== stream) continue;
      session.close(code as number, typeof body.reason === "string" ? body.reason : "service-restart");
      closed += 1;
    }
    return json({ closed });
  });
  router.add("POST", p("/reset"), (ctx) => {
    ctx.app.reset();
    return empty();
  });
  return router;
}

function describeScript(script: ScriptedAnswer) {
  return {
    id: script.id,
    method: script.method,
    path: script.path,
    status: script.status,
    headers: script.headers,
    body: script.body.toString("utf8"),
    delayMs: script.delayMs,
    dropAfterBytes: script.dropAfterBytes,
    passThrough: script.passThrough,
    hold: script.hold,
    remaining: Number.isFinite(script.remaining) ? script.remaining : null,
    hits: script.hits,
  };
}
