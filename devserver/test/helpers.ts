// Test helpers: an in-process server, HTTP calls, and a WebSocket client that
// queues frames for the test to await.

import { afterAll, beforeAll, beforeEach } from "vitest";
import WebSocket from "ws";
import { startDevServer, type DevServer } from "../src/server.js";

export interface Answer {
  status: number;
  headers: Headers;
  text: string;
  body: unknown;
}

export interface CallOptions {
  token?: string;
  json?: unknown;
  body?: string | Buffer;
  headers?: Record<string, string>;
}

export class TestServer {
  constructor(readonly server: DevServer) {}

  get url(): string {
    return this.server.url;
  }

  async call(method: string, path: string, options: CallOptions = {}): Promise<Answer> {
    const headers: Record<string, string> = { ...options.headers };
    if (options.token !== undefined) headers.authorization = `Bearer ${options.token}`;
    let body: string | Buffer | undefined = options.body;
    if (options.json !== undefined) {
      body = JSON.stringify(options.json);
      headers["content-type"] ??= "application/json";
    }
    const response = await fetch(`${this.server.url}${path}`, { method, headers, body });
    const text = await response.text();
    let parsed: unknown;
    try {
      parsed = text === "" ? null : JSON.parse(text);
    } catch {
      parsed = undefined;
    }
    return { status: response.status, headers: response.headers, text, body: parsed };
  }

  /** A JSON call that must succeed; returns the body. */
  async ok<T = any>(method: string, path: string, options: CallOptions = {}): Promise<T> {
    const answer = await this.call(method, path, options);
    if (answer.status < 200 || answer.status > 299) {
      throw new Error(`${method} ${path} answered ${answer.status}: ${answer.text}`);
    }
    return answer.body as T;
  }

  async login(
    email = "demo@korvane.local",
    password = "demo-password",
  ): Promise<{ access: string; refresh: string; user: any }> {
    const body = await this.ok("POST", "/v1/auth/login", { json: { email, password } });
    return { access: body.tokens.access_token, refresh: body.tokens.refresh_token, user: body.user };
  }

  async socket(path: string): Promise<TestSocket> {
    const socket = new TestSocket(new WebSocket(`${this.server.url.replace("http:", "ws:")}${path}`));
    await socket.opened;
    return socket;
  }

  reset(): Promise<unknown> {
    return this.ok("POST", "/__control/reset");
  }
}

/** Starts one test-mode server for the file and resets it before each test. */
export function useServer(): () => TestServer {
  let server: TestServer | null = null;
  beforeAll(async () => {
    server = new TestServer(await startDevServer({ port: 0, test: true }));
  });
  afterAll(async () => {
    await server?.server.close();
  });
  beforeEach(async () => {
    await server?.reset();
  });
  return () => server!;
}

type FrameObject = Record<string, any>;

export class TestSocket {
  readonly frames: FrameObject[] = [];
  private waiters: { predicate: (frame: FrameObject) => boolean; resolve: (frame: FrameObject) => void }[] = [];
  private consumed = 0;
  readonly opened: Promise<void>;
  readonly closed: Promise<{ code: number; reason: string }>;

  constructor(readonly ws: WebSocket) {
    this.opened = new Promise((resolve, reject) => {
      ws.once("open", () => resolve());
      ws.once("error", reject);
    });
    this.closed = new Promise((resolve) =>
      ws.once("close", (code, reason) => resolve({ code, reason: reason.toString() })),
    );
    ws.on("message", (data) => {
      const frame = JSON.parse(data.toString()) as FrameObject;
      this.frames.push(frame);
      const waiter = this.waiters.find((candidate) => candidate.predicate(frame));
      if (waiter) {
        this.waiters = this.waiters.filter((candidate) => candidate !== waiter);
        waiter.resolve(frame);
      }
    });
  }

  send(frame: FrameObject): void {
    this.ws.send(JSON.stringify(frame));
  }

  /**
   * The next frame (after those already taken by next) that satisfies the predicate. The bound is for a frame
   * that never comes: a busy machine may take seconds to send one that does.
   */
  next(predicate: (frame: FrameObject) => boolean = () => true, timeoutMs = 20_000): Promise<FrameObject> {
    for (let index = this.consumed; index < this.frames.length; index += 1) {
      const frame = this.frames[index]!;
      if (predicate(frame)) {
        this.consumed = index + 1;
        return Promise.resolve(frame);
      }
    }
    return new Promise((resolve, reject) => {
      const timer = setTimeout(
        () => reject(new Error(`no matching frame within ${timeoutMs} ms; got ${JSON.stringify(this.frames)}`)),
        timeoutMs,
      );
      this.waiters.push({
        predicate,
        resolve: (frame) => {
          clearTimeout(timer);
          this.consumed = this.frames.length;
          resolve(frame);
        },
      });
    });
  }

  /** Frames of the chat events of one type. */
  events(eventType?: string): FrameObject[] {
    return this.frames.filter(
      (frame) => frame.type === "chat.event" && (eventType === undefined || frame.event_type === eventType),
    );
  }

  close(): void {
    this.ws.close(1000, "done");
  }
}
