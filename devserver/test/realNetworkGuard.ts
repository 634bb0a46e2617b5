// Unit tests reach no real network: a TCP connection may go only to a server this test process itself listens
// on (the fake server a test starts for its own use), or one a test started and names. Any other connection fails at once, and the test that
// made it fails with it, whatever else listens on this machine. Set up for the page's and the fake server's
// unit tests alike.
import net from "node:net";
import { afterAll, afterEach } from "vitest";

const listening = new Set<number>();
let refused: string[] = [];

// A server the test started in a process of its own (the fake server's command line): reached like its own.
export function allowConnectionsTo(port: number): void {
  listening.add(port);
}

// The connections refused since the last call; the guard's own test reads them so that they do not fail it.
export function takeRefusedConnections(): string[] {
  const taken = refused;
  refused = [];
  return taken;
}

type Target = { host: string; port: number };

// net.Socket#connect takes (options[, listener]), (port[, host][, listener]) or (path[, listener]); net.connect
// passes its normalized arguments as one array.
function targetOf(args: unknown[]): Target | null {
  const first: unknown = Array.isArray(args[0]) ? (args[0] as unknown[])[0] : args[0];
  if (typeof first === "object" && first !== null) {
    const { port, host, path } = first as { port?: unknown; host?: unknown; path?: unknown };
    if (path !== undefined || port === undefined) return null;
    return { host: typeof host === "string" ? host : "localhost", port: Number(port) };
  }
  if (typeof first === "number" || (typeof first === "string" && /^\d+$/.test(first))) {
    return { host: typeof args[1] === "string" ? args[1] : "localhost", port: Number(first) };
  }
  // A local socket path: no network.
  return null;
}

function isLoopback(host: string): boolean {
  return host === "localhost" || host === "::1" || /^(::ffff:)?127\./.test(host);
}

const listen = net.Server.prototype.listen;
net.Server.prototype.listen = function (this: net.Server, ...args: unknown[]) {
  this.once("listening", () => {
    const address = this.address();
    if (address === null || typeof address === "string") return;
    listening.add(address.port);
    this.once("close", () => listening.delete(address.port));
  });
  return (listen as (...given: unknown[]) => net.Server).apply(this, args);
} as typeof listen;

const connect = net.Socket.prototype.connect;
net.Socket.prototype.connect = function (this: net.Socket, ...args: unknown[]) {
  const target = targetOf(args);
  if (target === null || (isLoopback(target.host) && listening.has(target.port))) {
    return (connect as (...given: unknown[]) => net.Socket).apply(this, args);
  }
  const message = `A unit test connected to ${target.host}:${target.port}, which no test here listens on: stub it.`;
  refused.push(message);
  process.nextTick(() => this.destroy(new Error(message)));
  return this;
} as typeof connect;

function failOnRefusals(): void {
  const taken = takeRefusedConnections();
  if (taken.length > 0) throw new Error([...new Set(taken)].join("\n"));
}

afterEach(failOnRefusals);
afterAll(failOnRefusals);
