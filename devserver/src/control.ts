// The test control API, served under /__control/ only when the server is
// started for tests: the request log, scripted answers per route, stream
// faults, the frame log, the scripted assistant, OAuth authorization outcomes,
// server settings, the clock and a reset.

import type { IncomingMessage, OutgoingHttpHeaders, ServerResponse } from "node:http";
import type { App } from "./app.js";
import type { Handler, RequestContext } from "./http/context.js";
import { badRequest, empty, json, notFound, type Reply } from "./http/reply.js";
import { Router } from "./http/router.js";
import { FaultRegistry, validateFaultOptions } from "./streams/faults.js";
import { FrameLog } from "./streams/session.js";
import { stageDraft } from "./emailDrafts.js";
import { normalizeKnowledgePath, publishKnowledgeChange, putDocument, storageKey } from "./knowledge.js";
import { createConversation, newMessage, resumeTurns } from "./chatTurns.js";
import { conversationSummary } from "./records.js";

export const CONTROL_PREFIX = "/__control";

export interface LoggedRequest {
  id: number;
  time: string;
  method: string;
  /** The request target exactly as received, query included. */
  path: string;
  /** Header names in lower case; repeated headers joined with ", ". */
  headers: Record<string, string>;
  /** Header name and value pairs as received, in order. */
  rawHeaders: [string, string][];
  /** The body as UTF-8 text (lossy for binary bodies). */
  body: string;
  bodyBase64: string;
}

export class RequestLog {
  private entries: LoggedRequest[] = [];
  private nextId = 1;

  add(req: IncomingMessage, rawTarget: string, body: Buffer): void {
    const headers: Record<string, string> = {};
    const rawHeaders: [string, string][] = [];
    for (let index = 0; index + 1 < req.rawHeaders.length; index += 2) {
      const name = req.rawHeaders[index]!;
      const value = req.rawHeaders[index + 1]!;
      rawHeaders.push([name, value]);
      const key = name.toLowerCase();
      headers[key] = headers[key] === undefined ? value : `${headers[key]}, ${value}`;
    }
    this.entries.push({
      id: this.nextId++,
      time: new Date().toISOString(),
      method: (req.method ?? "GET").toUpperCase(),
      path: rawTarget,
      headers,
      rawHeaders,
      body: body.toString("utf8"),
      bodyBase64: body.toString("base64"),
    });
    if (this.entries.length > 5000) this.entries.splice(0, this.entries.length - 5000);
  }

  list(): LoggedRequest[] {
    return [...this.entries];
  }

  clear(): void {
    this.entries = [];
  }
}

export interface ScriptedAnswer {
  id: string;
  method: string;
  path: string;
  status: number;
  headers: Record<string, string>;
  body: Buffer;
  delayMs: number;
  /** Send this many bytes of the body, then cut the connection. */
  dropAfterBytes: number | null;
  /** Answer as the server itself does (status, headers and body above are unused). */
  passThrough: boolean;
  /** Keep the answer back until the test releases it. */
  hold: boolean;
  remaining: number;
  hits: number;
}

function wildcardRegExp(pattern: string): RegExp {
  const escaped = pattern.split("*").map((part) => part.replace(/[.+?^${}()|[\]\\]/g, "\\$&"));
  return new RegExp(`^${escaped.join(".*")}$`);
}

/** A pattern with "?" is matched against the whole target, else against its path; "*" matches anything. */
export function scriptMatches(script: { method: string; path: string }, method: string, rawTarget: string): boolean {
  if (script.method !== "*" && script.method !== method.toUpperCase()) return false;
  const subject = script.path.includes("?") ? rawTarget : (rawTarget.split("?", 1)[0] ?? "");
  return wildcardRegExp(script.path).test(subject);
}

export class ScriptRegistry {
  private scripts: ScriptedAnswer[] = [];
  private nextId = 1;

  add(raw: unknown): ScriptedAnswer {
    if (typeof raw !== "object" || raw === null || Array.isArray(raw)) throw badRequest("A script must be an object.");
    const spec = raw as Record<string, unknown>;
    if (typeof spec.path !== "string" || spec.path === "") throw badRequest("path must be a non-empty text.");
    const status = spec.status ?? 200;
    if (!Number.isInteger(status) || (status as number) < 100 || (status as number) > 599) {
      throw badRequest("status must be an HTTP status code.");
    }
    const headers: Record<string, string> = {};
    if (spec.headers !== undefined) {
      if (typeof spec.headers !== "object" || spec.headers === null) throw badRequest("headers must be an object.");
      for (const [key, value] of Object.entries(spec.headers)) headers[key.toLowerCase()] = String(value);
    }
    let body = Buffer.alloc(0);
    if (spec.json !== undefined) {
      body = Buffer.from(JSON.stringify(spec.json), "utf8");
      headers["content-type"] ??= "application/json";
    } else if (typeof spec.bodyBase64 === "string") {
      body = Buffer.from(spec.bodyBase64, "base64");
    } else if (typeof spec.body === "string") {
      body = Buffer.from(spec.body, "utf8");
    }
    const times = spec.times ?? 1;
    if (!Number.isInteger(times) || (times as number) < 1) throw badRequest("times must be a positive integer.");
    const script: ScriptedAnswer = {
      id: `script_${this.nextId++}`,
      method: typeof spec.method === "string" ? spec.method.toUpperCase() : "*",
      path: spec.path,
      status: status as number,
      headers,
      body,
      delayMs: typeof spec.delayMs === "number" ? spec.delayMs : 0,
      dropAfterBytes: typeof spec.dropAfterBytes === "number" ? spec.dropAfterBytes : null,
      passThrough: spec.passThrough === true,
      hold: spec.hold === true,
      remaining: spec.sticky === true ? Number.POSITIVE_INFINITY : (times as number),
      hits: 0,
    };
    this.scripts.push(script);
    return script;
  }

  /** The first script that answers this request, used up by one. */
  take(method: string, rawTarget: string): ScriptedAnswer | null {
    const script = this.scripts.find((candidate) => scriptMatches(candidate, method, rawTarget));
    if (!script) return null;
    script.hits += 1;
    script.remaining -= 1;
    if (script.remaining <= 0) this.scripts = this.scripts.filter((candidate) => candidate !== script);
    return script;
  }

  list(): ScriptedAnswer[] {
    return [...this.scripts];
  }

  remove(id: string): boolean {
    const before = this.scripts.length;
    this.scripts = this.scripts.filter((script) => script.id !== id);
    return before !== this.scripts.length;
  }

  clear(): void {
    this.scripts = [];
  }
}

/** Answers kept back by scripts with `hold` until the test releases them. */
export class HeldAnswers {
  private held: { release: () => void; sent: Promise<void> }[] = [];

  /** Waits for the release; `answered` is called once the answer has gone out (or its client left). */
  hold(): { released: Promise<void>; answered: () => void } {
    let release!: () => void;
    let answered!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    const sent = new Promise<void>((resolve) => (answered = resolve));
    this.held.push({ release, sent });
    return { released, answered };
  }

  /** Lets every held answer go; resolves with their number once all have gone out. */
  async release(): Promise<number> {
    const released = this.held;
    this.held = [];
    for (const answer of released) answer.release();
    await Promise.all(released.map((answer) => answer.sent));
    return released.length;
  }

  get count(): number {
    return this.held.length;
  }
}

/** Resolves true when the client went away before `wait` ended. */
function waitUnlessGone(req: IncomingMessage, wait: Promise<void>): Promise<boolean> {
  return new Promise<boolean>((resolve) => {
    const gone = () => resolve(true);
    req.socket.once("close", gone);
    void wait.then(() => {
      req.socket.off("close", gone);
      resolve(false);
    });
  });
}

/** Serves a scripted answer, or with `passThrough` the server's own answer `own`, after its delay and hold. */
export async function serveScripted(
  script: ScriptedAnswer,
  req: IncomingMessage,
  res: ServerResponse,
  cors: OutgoingHttpHeaders,
  held: HeldAnswers,
  own: Reply | null,
): Promise<void> {
  if (script.delayMs > 0) {
    const delay = new Promise<void>((resolve) => setTimeout(resolve, script.delayMs));
    if (await waitUnlessGone(req, delay)) return;
  }
  const hold = script.hold ? held.hold() : null;
  if (hold && (await waitUnlessGone(req, hold.released))) {
    hold.answered();
    return;
  }
  const status = own?.status ?? script.status;
  const body = own?.body ?? script.body;
  const headers = own?.headers ?? script.headers;
  // The declared length is the whole body even when it is cut, so the client sees a truncated body.
  res.writeHead(status, { ...cors, "content-length": String(body.length), ...headers });
  if (script.dropAfterBytes === null) {
    res.end(body, () => hold?.answered());
    return;
  }
  res.write(body.subarray(0, script.dropAfterBytes), () => {
    hold?.answered();
    setTimeout(() => res.socket?.destroy(), 20);
  });
}

/** How the scripted assistant answers the next turn(s). */
export interface ChatScript {
  answer?: string;
  /** Events to stream instead of the default ones; done is added unless given. */
  steps?: { event_type: string; payload: Record<string, unknown>; transient?: boolean }[];
  frameDelayMs?: number;
  /** Events sent in one go between delays (1 unless given): a flood sends thousands at once. */
  stepsPerTick?: number;
  /** The turn waits before each of these steps (counted from 0) until `/chat-resume`: a test then acts while the
   * answer is still open, however long the page takes to come to it. */
  pauseBeforeSteps?: number[];
  /** Send every answer delta first as a transient live delta, then durably. */
  transientTwins?: boolean;
  /** "failed" ends the turn with an error event and done {status: "failed"}. */
  status?: "completed" | "failed";
  errorMessage?: string;
  /** The server loses the turn after this many events: nothing more is sent or saved. */
  abandonAfterSteps?: number;
  title?: string;
}

export interface OAuthOutcome {
  provider: "google" | "microsoft" | "mcp" | "*";
  /** Redirect with error=<value> instead of a code. */
  error?: string;
  /** Redirect with this state instead of the flow's own. */
  state?: string;
  /** Redirect with this code instead of the issued one. */
  code?: string;
  /** Remember this code challenge instead of the client's, so that its verifier no longer matches. */
  challenge?: string;
}

class Queue<T> {
  private items: { value: T; remaining: number }[] = [];

  add(value: T, times: number, sticky: boolean): void {
    this.items.push({ value, remaining: sticky ? Number.POSITIVE_INFINITY : times });
  }

  take(predicate: (value: T) => boolean = () => true): T | null {
    const item = this.items.find((candidate) => predicate(candidate.value));
    if (!item) return null;
    item.remaining -= 1;
    if (item.remaining <= 0) this.items = this.items.filter((candidate) => candidate !== item);
    return item.value;
  }

  list(): T[] {
    return this.items.map((item) => item.value);
  }

  clear(): void {
    this.items = [];
  }
}

export class Control {
  readonly requests = new RequestLog();
  readonly scripts = new ScriptRegistry();
  readonly faults = new FaultRegistry();
  readonly frames = new FrameLog();
  readonly chatScripts = new Queue<ChatScript>();
  readonly oauthOutcomes = new Queue<OAuthOutcome>();
  readonly held = new HeldAnswers();

  clear(): void {
    void this.held.release();
    this.requests.clear();
    this.scripts.clear();
    this.faults.clear();
    this.frames.clear();
    this.chatScripts.clear();
    this.oauthOutcomes.clear();
  }
}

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
  router.add("GET", p("/held"), (ctx) => json({ held: control(ctx).held.count }));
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
    const state = ctx.app.state;
    const conversation = createConversation(state, user, { projectId: null, title, scopedKorvanePath: null });
    for (let index = 0; index < (count as number); index += 1) {
      const turn = Math.floor(index / 2) + 1;
      conversation.messages.push(
        index % 2 === 0
          ? newMessage(state, conversation, {
              role: "user",
              content: `Question ${turn}: what changed in step ${turn}?`,
            })
          : newMessage(state, conversation, { role: "assistant", content: longAnswer(turn) }),
      );
    }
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
    const digits = String(count).length;
    for (let index = 1; index <= (count as number); index += 1) {
      const name = `file-${String(index).padStart(digits, "0")}.md`;
      putDocument(ctx.app.state, storageKey(userId, `${folder}/${name}`), `# File ${index}\n`);
    }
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

function longAnswer(turn: number): string {
  return [
    `Step ${turn} changed **three** things:`,
    "",
    `1. The plan for week ${turn} moved to \`workspace/Plan.md\`.`,
    "2. Two reviews were merged into one.",
    "3. The budget line *Tools* grew by 5 %.",
    "",
    "| item | before | after |",
    "|---|---|---|",
    "| reviews | 2 | 1 |",
    `| tools | ${1000 + turn} | ${1050 + turn} |`,
  ].join("\n");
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
