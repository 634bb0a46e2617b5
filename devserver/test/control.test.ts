import { connect as connectTcp } from "node:net";
import { describe, expect, it, vi } from "vitest";
import { useServer, type TestSocket } from "./helpers.js";

const server = useServer();

async function knowledgeSocket(): Promise<TestSocket> {
  const { access } = await server().login();
  const socket = await server().socket("/v1/knowledge/events");
  socket.send({ type: "authenticate", request_id: "auth", access_token: access, after_id: 0 });
  return socket;
}

function publish(path: string) {
  return server().ok("POST", "/__control/knowledge-events", { json: { path, content: `# ${path}` } });
}

describe("request log", () => {
  it("records method, raw path, headers and raw body, and clears", async () => {
    await server().call("PUT", "/v1/knowledge/documents/a%2Fb/update?x=1", {
      body: '{"content":"é"}',
      headers: { "content-type": "application/json", authorization: "Bearer tok" },
    });
    const [entry] = await server().ok("GET", "/__control/requests");
    expect(entry).toMatchObject({
      method: "PUT",
      path: "/v1/knowledge/documents/a%2Fb/update?x=1",
      body: '{"content":"é"}',
      bodyBase64: Buffer.from('{"content":"é"}').toString("base64"),
    });
    expect(entry.headers["content-type"]).toBe("application/json");
    expect(entry.rawHeaders).toContainEqual(["authorization", "Bearer tok"]);

    await server().ok("DELETE", "/__control/requests");
    expect(await server().ok("GET", "/__control/requests")).toEqual([]);
  });

  it("filters by method and path prefix, and leaves control calls out", async () => {
    await server().call("GET", "/v1/health");
    await server().call("POST", "/v1/auth/login", { json: {} });
    const posts = await server().ok("GET", "/__control/requests?method=post&pathPrefix=/v1/auth");
    expect(posts.map((entry: { path: string }) => entry.path)).toEqual(["/v1/auth/login"]);
    const all = await server().ok("GET", "/__control/requests");
    expect(all.every((entry: { path: string }) => !entry.path.startsWith("/__control"))).toBe(true);
  });
});

describe("scripted answers", () => {
  it.each([
    ["one-shot (default)", {}, [503, 200, 200]],
    ["three times", { times: 3 }, [503, 503, 503]],
    ["sticky", { sticky: true }, [503, 503, 503]],
  ])("%s", async (_name, repeat, statuses) => {
    await server().ok("POST", "/__control/scripts", {
      json: { method: "GET", path: "/v1/health", status: 503, ...repeat },
    });
    const seen = [];
    for (let index = 0; index < 3; index += 1) seen.push((await server().call("GET", "/v1/health")).status);
    expect(seen).toEqual(statuses);
  });

  it("answers with the given status, headers and raw body", async () => {
    await server().ok("POST", "/__control/scripts", {
      json: {
        path: "/v1/auth/login",
        status: 200,
        headers: { "Content-Type": "text/plain", "X-Extra": "1" },
        body: "not json",
      },
    });
    const answer = await server().call("POST", "/v1/auth/login", { json: {}, headers: { origin: "app://localhost" } });
    expect(answer.status).toBe(200);
    expect(answer.text).toBe("not json");
    expect(answer.headers.get("x-extra")).toBe("1");
    expect(answer.headers.get("access-control-allow-origin")).toBe("app://localhost");
  });

  it.each([
    ["wildcard over segments", "/v1/chat-conversations/*", "/v1/chat-conversations/a%2Fb/messages", true],
    ["exact path ignores the query", "/v1/knowledge/tree", "/v1/knowledge/tree?path=~%2Fraw", true],
    [
      "a pattern with ? matches the whole target",
      "/v1/knowledge/tree?path=*raw*",
      "/v1/knowledge/tree?path=~%2Fraw",
      true,
    ],
    ["query pattern that differs", "/v1/knowledge/tree?depth=2", "/v1/knowledge/tree?path=x", false],
    ["other path", "/v1/chat-projects", "/v1/chat-projects/p1", false],
  ])("path pattern: %s", async (_name, pattern, target, matches) => {
    await server().ok("POST", "/__control/scripts", { json: { method: "*", path: pattern, status: 418 } });
    expect((await server().call("GET", target)).status === 418).toBe(matches);
  });

  it("registered scripts answer in order and can be listed and removed", async () => {
    const first = await server().ok("POST", "/__control/scripts", { json: { path: "/v1/health", status: 500 } });
    await server().ok("POST", "/__control/scripts", { json: { path: "/v1/health", status: 502 } });
    expect((await server().ok("GET", "/__control/scripts")).map((script: { id: string }) => script.id)).toHaveLength(2);
    await server().ok("DELETE", `/__control/scripts/${first.id}`);
    expect((await server().call("GET", "/v1/health")).status).toBe(502);
    expect((await server().call("GET", "/v1/health")).status).toBe(200);
  });

  it("delays the answer", async () => {
    await server().ok("POST", "/__control/scripts", {
      json: { path: "/v1/health", status: 200, json: { status: "ok" }, delayMs: 300 },
    });
    const started = Date.now();
    const answer = await server().call("GET", "/v1/health");
    expect(Date.now() - started).toBeGreaterThanOrEqual(280);
    expect(answer.body).toEqual({ status: "ok" });
  });

  it("drops the connection mid-body", async () => {
    await server().ok("POST", "/__control/scripts", {
      json: { path: "/v1/health", status: 200, json: { status: "ok", padding: "x".repeat(100) }, dropAfterBytes: 10 },
    });
    await expect(server().call("GET", "/v1/health")).rejects.toThrow();
    expect((await server().call("GET", "/v1/health")).status).toBe(200);
  });

  // A renewal whose answer is slow: the server has spent the old refresh token before the client hears of it.
  it("holds the server's own answer until released, the work behind it done at once", async () => {
    const { refresh } = await server().login();
    await server().ok("POST", "/__control/scripts", {
      json: { method: "POST", path: "/v1/auth/refresh", passThrough: true, hold: true },
    });
    let answered = false;
    const renewal = server()
      .call("POST", "/v1/auth/refresh", { json: { refresh_token: refresh } })
      .finally(() => (answered = true));
    expect(await server().ok("GET", "/__control/held?atLeast=1")).toEqual({ held: 1 });
    const statuses = async () =>
      (await server().ok("GET", "/__control/refresh-tokens?email=demo@korvane.local")).map(
        (record: { status: string }) => record.status,
      );
    expect(await statuses()).toEqual(["rotated", "active"]);
    expect(answered).toBe(false);

    expect(await server().ok("POST", "/__control/release")).toEqual({ released: 1 });
    const answer = await renewal;
    expect(answer.status).toBe(200);
    expect(answer.body).toMatchObject({ tokens: { token_type: "bearer" }, user: { email: "demo@korvane.local" } });
    expect(await server().ok("GET", "/__control/held")).toEqual({ held: 0 });
  });

  // The sign-in's password check takes a while, so the client has gone before the answer is held.
  it("lets a held answer go whose client left before it was held", async () => {
    await server().ok("POST", "/__control/scripts", {
      json: { method: "POST", path: "/v1/auth/login", passThrough: true, hold: true },
    });
    const body = JSON.stringify({ email: "demo@korvane.local", password: "demo-password" });
    const { hostname, port } = new URL(server().url);
    const client = connectTcp(Number(port), hostname, () => {
      client.end(
        `POST /v1/auth/login HTTP/1.1\r\nhost: ${hostname}\r\ncontent-type: application/json\r\n` +
          `content-length: ${Buffer.byteLength(body)}\r\n\r\n${body}`,
      );
      client.destroy();
    });
    await vi.waitFor(async () => expect(await server().ok("GET", "/__control/held")).toEqual({ held: 1 }));
    expect(await server().ok("POST", "/__control/release")).toEqual({ released: 1 });
  });

  it("lists the refresh tokens of one user by login, without the tokens", async () => {
    const demo = await server().login();
    await server().login("member@korvane.local", "member-password");
    await server().ok("POST", "/v1/auth/logout", { json: { refresh_token: demo.refresh } });
    const listed = await server().ok("GET", "/__control/refresh-tokens?email=demo@korvane.local");
    expect(listed).toEqual([
      { family: expect.any(String), user_id: demo.user.id, email: "demo@korvane.local", status: "revoked" },
    ]);
    expect(JSON.stringify(listed)).not.toContain(demo.refresh);
  });

  it("refuses a WebSocket upgrade with a scripted status", async () => {
    await server().ok("POST", "/__control/scripts", { json: { method: "GET", path: "/v1/chat-stream", status: 503 } });
    await expect(server().socket("/v1/chat-stream")).rejects.toThrow(/503/);
  });

  it("refuses malformed scripts", async () => {
    for (const json of [{ status: 200 }, { path: "/x", status: 99 }, { path: "/x", times: 0 }]) {
      expect((await server().call("POST", "/__control/scripts", { json })).status).toBe(400);
    }
  });
});

describe("stream faults", () => {
  it("drops the socket instead of sending the chosen frame", async () => {
    await server().ok("POST", "/__control/stream-faults", {
      json: { stream: "knowledge", action: "drop", atFrame: 3 },
    });
    const socket = await knowledgeSocket();
    await socket.next((frame) => frame.type === "ack");
    await publish("workspace/one.md");
    await publish("workspace/two.md");
    const { code } = await socket.closed;
    expect(code).toBe(1006);
    expect(socket.frames.map((frame) => frame.path ?? frame.type)).toEqual(["ack", "workspace/one.md"]);
    // One-shot: the next socket is not dropped.
    const again = await knowledgeSocket();
    await again.next((frame) => frame.type === "ack");
    await publish("workspace/three.md");
    expect((await again.next((frame) => frame.type === "knowledge.event")).path).toBe("workspace/three.md");
  });

  it("drops with a clean close when the client sends a chosen frame", async () => {
    await server().ok("POST", "/__control/stream-faults", {
      json: { action: "drop", onClientFrame: "authenticate", closeCode: 1011, closeReason: "scripted" },
    });
    const socket = await knowledgeSocket();
    expect(await socket.closed).toEqual({ code: 1011, reason: "scripted" });
    expect(socket.frames).toEqual([]);
  });

  it.each([
    [
      "duplicate",
      { action: "duplicate", match: { type: "knowledge.event", path: "workspace/one.md" } },
      ["ack", "workspace/one.md", "workspace/one.md", "workspace/two.md"],
    ],
    ["reorder", { action: "reorder", atFrame: 2 }, ["ack", "workspace/two.md", "workspace/one.md"]],
    ["withhold the ack", { action: "withhold_ack", ackFor: "authenticate" }, ["workspace/one.md", "workspace/two.md"]],
  ])("%s", async (_name, fault, expected) => {
    await server().ok("POST", "/__control/stream-faults", { json: { stream: "knowledge", ...fault } });
    const socket = await knowledgeSocket();
    // The socket follows the changes once its ack has gone out (or been withheld).
    await vi.waitFor(async () =>
      expect(await server().ok("GET", "/__control/frames?stream=knowledge")).toContainEqual(
        expect.objectContaining({ direction: "out", frame: expect.objectContaining({ type: "ack" }) }),
      ),
    );
    await publish("workspace/one.md");
    await publish("workspace/two.md");
    await vi.waitFor(() => expect(socket.frames.map((frame) => frame.path ?? frame.type)).toEqual(expected));
    socket.close();
  });

  it("delays a frame without losing the order of the ones behind it", async () => {
    await server().ok("POST", "/__control/stream-faults", { json: { action: "delay", atFrame: 2, delayMs: 200 } });
    const socket = await knowledgeSocket();
    await socket.next((frame) => frame.type === "ack");
    const published = Date.now();
    await publish("workspace/one.md");
    await publish("workspace/two.md");
    await socket.next((frame) => frame.path === "workspace/one.md");
    expect(Date.now() - published).toBeGreaterThanOrEqual(200);
    await socket.next((frame) => frame.path === "workspace/two.md");
    expect(socket.frames.map((frame) => frame.path ?? frame.type)).toEqual([
      "ack",
      "workspace/one.md",
      "workspace/two.md",
    ]);
  });

  it("records both directions in the frame log, with the fault applied", async () => {
    await server().ok("POST", "/__control/stream-faults", { json: { action: "withhold_ack" } });
    const socket = await knowledgeSocket();
    await publish("workspace/one.md");
    await socket.next();
    const records = await server().ok("GET", "/__control/frames?stream=knowledge");
    expect(records.map((record: any) => [record.direction, record.frame.type, record.fault])).toEqual([
      ["in", "authenticate", null],
      ["out", "ack", "withhold_ack"],
      ["out", "knowledge.event", null],
    ]);
  });

  it("refuses malformed faults", async () => {
    for (const json of [
      { action: "explode" },
      { action: "drop", atFrame: 0 },
      { action: "duplicate", onClientFrame: "x" },
      { action: "delay" },
    ]) {
      expect((await server().call("POST", "/__control/stream-faults", { json })).status).toBe(400);
    }
  });
});

describe("reset and settings", () => {
  it("puts back the seeded state and clears every registry", async () => {
    const { access } = await server().login();
    await server().ok("POST", "/v1/chat-projects", { token: access, json: { name: "Extra" } });
    await server().ok("POST", "/__control/scripts", { json: { path: "/v1/never", status: 500, sticky: true } });
    await server().ok("PATCH", "/__control/settings", { json: { registration_enabled: false } });
    await server().reset();
    expect(await server().ok("GET", "/__control/scripts")).toEqual([]);
    expect(await server().ok("GET", "/__control/requests")).toEqual([]);
    expect((await server().ok("GET", "/v1/auth/config")).registration_enabled).toBe(true);
    // Tokens issued before the reset are gone with the old state.
    expect((await server().call("GET", "/v1/chat-projects", { token: access })).status).toBe(401);
    const fresh = await server().login();
    const projects = await server().ok("GET", "/v1/chat-projects", { token: fresh.access });
    expect(projects.map((project: { name: string }) => project.name)).toEqual(["Planning", "Onboarding"]);
  });

  it("closes open sockets on reset", async () => {
    const socket = await knowledgeSocket();
    await socket.next();
    await server().reset();
    expect((await socket.closed).code).toBe(1012);
  });

  it("refuses unknown or ill-typed settings", async () => {
    for (const json of [{ nope: 1 }, { registration_enabled: "yes" }, { access_token_ttl_seconds: -1 }]) {
      expect((await server().call("PATCH", "/__control/settings", { json })).status).toBe(400);
    }
  });
});

describe("long conversations", () => {
  it("seeds questions and Markdown answers in turn for the demo user", async () => {
    const seeded = await server().ok("POST", "/__control/conversations", { json: { messageCount: 5, title: "Long" } });
    const { access } = await server().login();
    const conversation = await server().ok("GET", `/v1/chat-conversations/${seeded.id}`, { token: access });
    expect(conversation).toMatchObject({ id: seeded.id, title: "Long", project_id: null });
    expect(conversation.messages.map((message: { role: string }) => message.role)).toEqual([
      "user",
      "assistant",
      "user",
      "assistant",
      "user",
    ]);
    expect(conversation.messages[1].content).toContain("| tools | 1001 | 1051 |");
    expect(new Set(conversation.messages.map((message: { id: string }) => message.id)).size).toBe(5);
  });

  it("belongs to the user named by e-mail only", async () => {
    const seeded = await server().ok("POST", "/__control/conversations", {
      json: { messageCount: 2, email: "member@korvane.local" },
    });
    const demo = await server().login();
    const asDemo = await server().call("GET", `/v1/chat-conversations/${seeded.id}`, { token: demo.access });
    expect(asDemo.status).toBe(404);
    const member = await server().login("member@korvane.local", "member-password");
    const list = await server().ok("GET", "/v1/chat-conversations", { token: member.access });
    expect(list.conversations.map((item: { id: string }) => item.id)).toContain(seeded.id);
  });

  it.each([
    ["no count", {}, 400],
    ["zero", { messageCount: 0 }, 400],
    ["a fraction", { messageCount: 2.5 }, 400],
    ["a text", { messageCount: "500" }, 400],
    ["an unknown user", { messageCount: 2, email: "nobody@korvane.local" }, 404],
  ])("refuses %s", async (_name, json, status) => {
    expect((await server().call("POST", "/__control/conversations", { json })).status).toBe(status);
  });
});
