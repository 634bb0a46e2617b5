import { describe, expect, it } from "vitest";
import { WebSocket } from "ws";
import { useServer } from "./helpers.js";

const server = useServer();

// The texts a socket receives, unparsed, until the predicate holds for one.
function collect(ws: WebSocket, until: (text: string) => boolean): Promise<string[]> {
  const texts: string[] = [];
  return new Promise((resolve) => {
    ws.on("message", (data) => {
      texts.push(data.toString());
      if (until(texts.at(-1)!)) resolve(texts);
    });
  });
}

describe("stream controls for client tests", () => {
  it("a malformed fault sends unreadable texts, then the selected frame unharmed", async () => {
    await server().ok("POST", "/__control/stream-faults", {
      json: { stream: "chat", action: "malformed", ackFor: "authenticate" },
    });
    const { access } = await server().login();
    const ws = new WebSocket(`${server().url.replace("http:", "ws:")}/v1/chat-stream`);
    await new Promise((resolve) => ws.once("open", resolve));
    const received = collect(ws, (text) => text.includes('"type":"ack"'));
    ws.send(JSON.stringify({ type: "authenticate", request_id: "auth", access_token: access }));
    const texts = await received;
    expect(texts.slice(0, 2)).toEqual(["{not json", "42"]);
    expect(JSON.parse(texts[2]!)).toEqual({
      type: "chat.event",
      event_type: "answer_delta",
      conversation_id: "x",
      turn_id: "x",
    });
    expect(JSON.parse(texts[3]!)).toEqual({ type: "done" });
    expect(JSON.parse(texts[4]!)).toEqual({ type: "ack", request_id: "auth" });
    ws.close();
  });

  it("close-sockets ends the sockets of one stream with 1012 and keeps the state", async () => {
    const { access } = await server().login();
    const chat = await server().socket("/v1/chat-stream");
    const knowledge = await server().socket("/v1/knowledge/events");
    chat.send({ type: "authenticate", request_id: "a", access_token: access });
    await chat.next((frame) => frame.type === "ack");
    expect(await server().ok("POST", "/__control/close-sockets", { json: { stream: "chat" } })).toEqual({ closed: 1 });
    expect(await chat.closed).toEqual({ code: 1012, reason: "service-restart" });
    // Still signed in: the same token opens a new socket.
    const again = await server().socket("/v1/chat-stream");
    again.send({ type: "authenticate", request_id: "b", access_token: access });
    await expect(again.next((frame) => frame.type === "ack")).resolves.toMatchObject({ request_id: "b" });
    knowledge.close();
    again.close();
  });
});
