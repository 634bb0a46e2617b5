import { describe, expect, it } from "vitest";
import { useServer } from "./helpers.js";

const server = useServer();
const listPath = (id: string) => `/v1/chat-conversations/${id}/email-drafts`;

describe("staged e-mail drafts", () => {
  it("shows a held draft only after the given number of list calls", async () => {
    const { access } = await server().login();
    const staged = await server().ok("POST", "/__control/email-drafts", {
      json: { conversationId: "conv_welcome", afterListCalls: 2, subject: "Late", to: ["a@example.com"] },
    });
    const ids = async () =>
      (await server().ok("GET", listPath("conv_welcome"), { token: access })).drafts.map((d: any) => d.id);
    expect(await ids()).toEqual([]);
    expect(await ids()).toEqual([staged.id]);
    expect(await ids()).toEqual([staged.id]);
  });

  it.each([
    ["an unknown conversation", { conversationId: "nope" }, 404],
    ["a negative count", { conversationId: "conv_welcome", afterListCalls: -1 }, 400],
    ["recipients that are not texts", { conversationId: "conv_welcome", to: [1] }, 400],
  ])("refuses %s", async (_name, json, status) => {
    expect((await server().call("POST", "/__control/email-drafts", { json })).status).toBe(status);
  });

  it("stages a draft when a streamed turn composes mail", async () => {
    const { access } = await server().login();
    const socket = await server().socket("/v1/chat-stream");
    socket.send({ type: "authenticate", request_id: "auth", access_token: access });
    await socket.next((frame) => frame.type === "ack" && frame.request_id === "auth");
    socket.send({
      type: "start_turn",
      request_id: "req-1",
      idempotency_key: "key-1",
      conversation: { attachments: [], project_id: null, scoped_korvane_path: null },
      message: "Write the roadmap mail",
    });
    const ack = await socket.next((frame) => frame.type === "ack" && frame.request_id === "req-1");
    await socket.next((frame) => frame.type === "chat.event" && frame.event_type === "done");
    const { drafts } = await server().ok("GET", listPath(ack.conversation_id), { token: access });
    expect(drafts).toEqual([
      expect.objectContaining({ status: "staged", provider: "gmail", subject: "Roadmap update" }),
    ]);
  });
});
