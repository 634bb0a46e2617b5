import { spawn } from "node:child_process";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { startDevServer } from "../src/server.js";
import { useServer } from "./helpers.js";
import { allowConnectionsTo } from "./realNetworkGuard.js";

const server = useServer();

describe("HTTP framework", () => {
  it("answers the health check without a token", async () => {
    const answer = await server().call("GET", "/v1/health");
    expect(answer.status).toBe(200);
    expect(answer.headers.get("content-type")).toBe("application/json");
    expect(answer.text).toBe('{"status":"ok"}');
  });

  it.each([
    ["unknown route", "GET", "/v1/nowhere", 404, "not_found"],
    ["known path, other method", "DELETE", "/v1/health", 405, "method_not_allowed"],
    ["outside the API", "GET", "/", 404, "not_found"],
  ])("%s gets the error envelope", async (_name, method, path, status, code) => {
    const answer = await server().call(method, path);
    expect(answer.status).toBe(status);
    expect(answer.body).toMatchObject({ error: { code }, detail: expect.any(String) });
  });

  it("answers CORS preflights for the desktop origin", async () => {
    const answer = await server().call("OPTIONS", "/v1/chat-conversations", {
      headers: {
        origin: "app://localhost",
        "access-control-request-method": "GET",
        "access-control-request-headers": "authorization,content-type",
      },
    });
    expect(answer.status).toBe(204);
    expect(answer.headers.get("access-control-allow-origin")).toBe("app://localhost");
    expect(answer.headers.get("access-control-allow-methods")).toContain("PATCH");
    expect(answer.headers.get("access-control-allow-headers")).toBe("authorization,content-type");
  });

  it("adds CORS headers to answers and errors for any origin", async () => {
    for (const path of ["/v1/health", "/v1/nowhere"]) {
      const answer = await server().call("GET", path, { headers: { origin: "http://localhost:5173" } });
      expect(answer.headers.get("access-control-allow-origin")).toBe("http://localhost:5173");
    }
  });

  it("acks the authenticate frame on both sockets and refuses a bad token", async () => {
    const { access } = await server().login();
    for (const path of ["/v1/chat-stream", "/v1/knowledge/events"]) {
      const socket = await server().socket(path);
      socket.send({ type: "authenticate", request_id: "r1", access_token: access, after_id: 0 });
      expect(await socket.next()).toEqual({ type: "ack", request_id: "r1" });
      socket.close();

      const refused = await server().socket(path);
      refused.send({ type: "authenticate", request_id: "r2", access_token: "nope" });
      expect(await refused.next()).toMatchObject({ type: "error", request_id: "r2" });
      expect((await refused.closed).code).toBe(4401);
    }
  });

  it("has no control API unless started for tests", async () => {
    const plain = await startDevServer({ port: 0 });
    try {
      const answer = await fetch(`${plain.url}/__control/requests`);
      expect(answer.status).toBe(404);
    } finally {
      await plain.close();
    }
  });

  it("prints the ephemeral port from the command line", async () => {
    const main = fileURLToPath(new URL("../src/main.ts", import.meta.url));
    const child = spawn(process.execPath, ["--import", "tsx", main, "--port", "0"], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    try {
      const line = await new Promise<string>((resolve, reject) => {
        let output = "";
        child.stdout.on("data", (chunk: Buffer) => {
          output += chunk.toString();
          const found = /^devserver listening on (http:\/\/127\.0\.0\.1:\d+)$/m.exec(output);
          if (found) resolve(found[1]!);
        });
        child.once("exit", () => reject(new Error(`exited early: ${output}`)));
      });
      allowConnectionsTo(Number(new URL(line).port));
      const health = await fetch(`${line}/v1/health`);
      expect(health.status).toBe(200);
    } finally {
      child.kill("SIGTERM");
    }
  });
});
