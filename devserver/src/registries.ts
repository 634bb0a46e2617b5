// The control API's registries, kept only when the server runs for tests: the
// request log, scripted answers per route and the answers they hold back,
// stream faults, the frame log, the scripted assistant and OAuth outcomes.

import type { IncomingMessage } from "node:http";
import type { ChatScript } from "./assistant.js";
import { badRequest } from "./http/reply.js";
import { FaultRegistry } from "./sockets/faults.js";
import { FrameLog } from "./sockets/session.js";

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
  private waiting: { count: number; reached: () => void }[] = [];

  /** Waits for the release; `answered` is called once the answer has gone out (or its client left). */
  hold(): { released: Promise<void>; answered: () => void } {
    let release!: () => void;
    let answered!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    const sent = new Promise<void>((resolve) => (answered = resolve));
    this.held.push({ release, sent });
    this.waiting = this.waiting.filter((wait) => {
      if (this.held.length < wait.count) return true;
      wait.reached();
      return false;
    });
    return { released, answered };
  }

  /** Resolves once at least `count` answers are held back at the same time. */
  reached(count: number): Promise<void> {
    if (this.held.length >= count) return Promise.resolve();
    return new Promise<void>((reached) => this.waiting.push({ count, reached }));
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
