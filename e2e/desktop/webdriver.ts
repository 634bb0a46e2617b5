// A small W3C WebDriver client for WebKitWebDriver, which starts the real
// desktop program with --automation and drives its web view.
import { spawn, type ChildProcess } from "node:child_process";
import { createServer } from "node:net";

const elementKey = "element-6066-11e4-a52e-4f735466cecf";

export type Element = { [elementKey]: string };

// How long a wait on the program may take: on a machine busy with other work, starting the web
// process or drawing a screen can take tens of seconds.
export const waitBoundMs = 60_000;

export class WebDriverError extends Error {
  constructor(
    readonly error: string,
    message: string,
  ) {
    super(`${error}: ${message}`);
  }
}

function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      server.close(() => done(port));
    });
  });
}

async function call(base: string, method: string, path: string, body?: unknown): Promise<unknown> {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  const parsed = text ? (JSON.parse(text) as { value?: unknown }) : {};
  const value = parsed.value as { error?: string; message?: string } | undefined;
  if (!response.ok || (value && typeof value === "object" && typeof value.error === "string")) {
    throw new WebDriverError(value?.error ?? `HTTP ${response.status}`, value?.message ?? text);
  }
  return parsed.value;
}

export class Driver {
  private constructor(
    private readonly child: ChildProcess,
    readonly url: string,
    private readonly log: string[],
  ) {}

  // Starts WebKitWebDriver on a free port; `env` and `cwd` are what the program it launches inherits.
  static async start(env: NodeJS.ProcessEnv = process.env, cwd?: string): Promise<Driver> {
    const port = await freePort();
    const log: string[] = [];
    const child = spawn("/usr/bin/WebKitWebDriver", [`--port=${port}`], {
      env,
      cwd,
      stdio: ["ignore", "pipe", "pipe"],
    });
    child.stdout?.on("data", (chunk: Buffer) => log.push(chunk.toString()));
    child.stderr?.on("data", (chunk: Buffer) => log.push(chunk.toString()));
    const driver = new Driver(child, `http://127.0.0.1:${port}`, log);
    const end = Date.now() + waitBoundMs;
    while (Date.now() < end) {
      if (child.exitCode !== null) break;
      try {
        const status = (await call(driver.url, "GET", "/status")) as { ready?: boolean };
        if (status.ready) return driver;
      } catch {
        // Not listening yet.
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    child.kill();
    throw new Error(`WebKitWebDriver did not start: ${log.join("")}`);
  }

  output(): string {
    return this.log.join("");
  }

  // The driver's process id: the programs it launches are its descendants.
  get pid(): number | undefined {
    return this.child.pid;
  }

  // Launches the program and opens a session on its window.
  async session(binary: string, args: string[] = []): Promise<Session> {
    const value = (await call(this.url, "POST", "/session", {
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] } },
      },
    })) as { sessionId: string };
    return new Session(this.url, value.sessionId);
  }

  async stop(): Promise<void> {
    if (this.child.exitCode !== null) return;
    const ended = new Promise((done) => this.child.once("exit", done));
    this.child.kill("SIGTERM");
    await ended;
  }
}

export class Session {
  constructor(
    private readonly base: string,
    readonly id: string,
  ) {}

  private send(method: string, path: string, body?: unknown): Promise<unknown> {
    return call(this.base, method, `/session/${this.id}${path}`, body);
  }

  url(): Promise<string> {
    return this.send("GET", "/url") as Promise<string>;
  }

  windowHandles(): Promise<string[]> {
    return this.send("GET", "/window/handles") as Promise<string[]>;
  }

  execute<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.send("POST", "/execute/sync", { script, args }) as Promise<T>;
  }

  // The script's last argument is the callback that ends it.
  executeAsync<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.send("POST", "/execute/async", { script, args }) as Promise<T>;
  }

  // Runs a function in the page from its source text (it must name no inner function) and gives its result;
  // a throw or a rejection in the page fails the call.
  async run<A, R>(fn: (arg: A) => Promise<R> | R, arg?: A): Promise<R> {
    const result = await this.executeAsync<{ value: R } | { failed: string }>(
      `const done = arguments[1];
       Promise.resolve().then(() => (${fn.toString()})(arguments[0]))
         .then((value) => done({ value }), (error) => done({ failed: String(error) }));`,
      arg ?? null,
    );
    if ("failed" in result) throw new Error(`in the page: ${result.failed}`);
    return result.value;
  }

  // The window's content as PNG bytes.
  async screenshot(): Promise<Buffer> {
    return Buffer.from((await this.send("GET", "/screenshot")) as string, "base64");
  }

  setScriptTimeout(ms: number): Promise<unknown> {
    return this.send("POST", "/timeouts", { script: ms });
  }

  async find(css: string): Promise<Element> {
    return (await this.send("POST", "/element", { using: "css selector", value: css })) as Element;
  }

  // Later commands act inside this frame element's document; none goes back to the top.
  switchToFrame(element: Element | null): Promise<unknown> {
    return this.send("POST", "/frame", { id: element });
  }

  click(element: Element): Promise<unknown> {
    return this.send("POST", `/element/${element[elementKey]}/click`, {});
  }

  async clear(element: Element): Promise<void> {
    await this.send("POST", `/element/${element[elementKey]}/clear`, {});
  }

  type(element: Element, text: string): Promise<unknown> {
    return this.send("POST", `/element/${element[elementKey]}/value`, { text });
  }

  // Polls until `probe` answers something other than undefined/null/false.
  async waitFor<T>(
    what: string,
    probe: () => Promise<T | undefined | null | false>,
    timeoutMs = waitBoundMs,
  ): Promise<T> {
    const end = Date.now() + timeoutMs;
    let last: unknown;
    while (Date.now() < end) {
      try {
        const value = await probe();
        if (value !== undefined && value !== null && value !== false) return value;
      } catch (error) {
        last = error;
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error(`timed out waiting for ${what}${last ? `: ${String(last)}` : ""}`);
  }

  async close(): Promise<void> {
    await call(this.base, "DELETE", `/session/${this.id}`);
  }
}
