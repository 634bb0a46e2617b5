import { describe, expect, it, vi } from "vitest";
import { useServer, type TestSocket } from "./helpers.js";

const server = useServer();

async function chatSocket(): Promise<{ socket: TestSocket; access: string }> {
  await server().ok("PATCH", "/__control/settings", { json: { chat_frame_delay_ms: 5 } });
  const { access } = await server().login();
  const socket = await server().socket("/v1/chat-stream");
  socket.send({ type: "authenticate", request_id: "auth", access_token: access });
  await socket.next((frame) => frame.type === "ack" && frame.request_id === "auth");
  return { socket, access };
}

function startTurn(socket: TestSocket, message = "What is on the roadmap?", key = "key-1") {
  socket.send({
    type: "start_turn",
    request_id: `req-${key}`,
    idempotency_key: key,
    conversation: { attachments: [], project_id: null, scoped_korvane_path: null },
    message,
  });
}

const isDone = (frame: Record<string, any>) => frame.type === "chat.event" && frame.event_type === "done";

describe("chat turns", () => {
  it("acks a start, streams sequenced events, a title, and ends with the saved conversation", async () => {
    const { socket, access } = await chatSocket();
    startTurn(socket);
    const ack = await socket.next((frame) => frame.type === "ack");
    expect(ack).toEqual({
      type: "ack",
      request_id: "req-key-1",
      conversation_id: expect.any(String),
      turn_id: expect.any(String),
    });
    const done = await socket.next(isDone);

    const durable = socket.events().filter((frame) => frame.event_type !== "title");
    expect(durable.map((frame) => frame.conversation_seq)).toEqual(durable.map((_, index) => index + 1));
    expect(durable.map((frame) => frame.turn_seq)).toEqual(durable.map((_, index) => index + 1));
    expect(
      durable.every(
        (frame) =>
          frame.delivery === "live" && frame.conversation_id === ack.conversation_id && frame.turn_id === ack.turn_id,
      ),
    ).toBe(true);
    const types = durable.map((frame) => frame.event_type);
    const leading = types.indexOf("answer_delta");
    expect(types.slice(0, leading).every((type) => type === "thinking_delta" || type === "activity")).toBe(true);
    expect(types.slice(leading)).toEqual([...Array(types.length - leading - 1).fill("answer_delta"), "done"]);
    expect(Object.keys(durable[0]!)).toEqual([
      "type",
      "event_type",
      "event_id",
      "conversation_id",
      "turn_id",
      "conversation_seq",
      "turn_seq",
      "delivery",
      "payload",
    ]);

    const [title] = socket.events("title");
    expect(title).not.toHaveProperty("conversation_seq");
    expect(title!.payload.conversation).toMatchObject({
      id: ack.conversation_id,
      title: "What is on the roadmap?",
      project_id: null,
    });

    const answer = socket
      .events("answer_delta")
      .map((frame) => frame.payload.delta)
      .join("");
    expect(done.payload.status).toBe("completed");
    const messages = done.payload.conversation.messages;
    expect(messages.map((message: any) => [message.role, message.content])).toEqual([
      ["user", "What is on the roadmap?"],
      ["assistant", answer],
    ]);
    const stored = await server().ok("GET", `/v1/chat-conversations/${ack.conversation_id}`, { token: access });
    expect(stored).toEqual(done.payload.conversation);
  });

  it("ends a turn in a long conversation with the whole conversation, sent in pieces as one frame", async () => {
    const { socket, access } = await chatSocket();
    // Long enough for several slices of messages and several fragments of the frame.
    const long = await server().ok("POST", "/__control/conversations", { json: { messageCount: 2_000 } });
    socket.send({
      type: "append_turn",
      request_id: "append",
      idempotency_key: "in-long",
      conversation_id: long.id,
      message: "And one more",
    });
    const done = await socket.next(isDone);

    const stored = await server().ok("GET", `/v1/chat-conversations/${long.id}`, { token: access });
    expect(stored.messages).toHaveLength(2_002);
    expect(done.payload.conversation).toEqual(stored);
  });

  it("continues the conversation sequence in an appended turn", async () => {
    const { socket } = await chatSocket();
    startTurn(socket);
    const ack = await socket.next((frame) => frame.type === "ack");
    await socket.next(isDone);
    const firstCount = socket.events().filter((frame) => frame.event_type !== "title").length;

    socket.send({
      type: "append_turn",
      request_id: "r2",
      idempotency_key: "key-2",
      conversation_id: ack.conversation_id,
      message: "And after that?",
      attachments: [],
    });
    const second = await socket.next((frame) => frame.type === "ack" && frame.request_id === "r2");
    expect(second.conversation_id).toBe(ack.conversation_id);
    expect(second.turn_id).not.toBe(ack.turn_id);
    await socket.next(isDone);
    const appended = socket.events().filter((frame) => frame.turn_id === second.turn_id);
    expect(appended[0]).toMatchObject({ conversation_seq: firstCount + 1, turn_seq: 1 });
    expect(appended.some((frame) => frame.event_type === "title")).toBe(false);
  });

  it("replays the events after a sequence number on subscribe, then goes on live", async () => {
    await server().ok("POST", "/__control/chat-script", { json: { frameDelayMs: 60 } });
    const { socket } = await chatSocket();
    startTurn(socket);
    const ack = await socket.next((frame) => frame.type === "ack");
    const second = await server().login();
    await socket.next((frame) => frame.type === "chat.event" && frame.conversation_seq === 3);
    socket.ws.terminate();

    const again = await server().socket("/v1/chat-stream");
    again.send({ type: "authenticate", request_id: "auth", access_token: second.access });
    again.send({
      type: "subscribe_conversation",
      request_id: "sub",
      conversation_id: ack.conversation_id,
      after_conversation_seq: 2,
    });
    expect(await again.next((frame) => frame.type === "ack" && frame.request_id === "sub")).toEqual({
      type: "ack",
      request_id: "sub",
      conversation_id: ack.conversation_id,
    });
    await again.next(isDone);
    const events = again.events();
    expect(events[0]).toMatchObject({ conversation_seq: 3, delivery: "replay" });
    const seqs = events.map((frame) => frame.conversation_seq);
    expect(seqs).toEqual(seqs.map((_, index) => index + 3));
    expect(events.at(-1)!.delivery).toBe("live");
  });

  it("treats a repeated idempotency key as the same turn and replays it", async () => {
    const { socket } = await chatSocket();
    startTurn(socket, "Hello", "same");
    const ack = await socket.next((frame) => frame.type === "ack");
    await socket.next(isDone);

    const { socket: retry, access } = await chatSocket();
    startTurn(retry, "Hello", "same");
    expect(await retry.next((frame) => frame.type === "ack")).toEqual(ack);
    await retry.next(isDone);
    expect(retry.events().every((frame) => frame.delivery === "replay")).toBe(true);
    const list = await server().ok("GET", "/v1/chat-conversations", { token: access });
    expect(list.conversations.filter((item: any) => item.id === ack.conversation_id)).toHaveLength(1);
    expect(list.conversations).toHaveLength(4);
  });

  it("cancels a running turn: ack, then a cancelled event with the partial answer saved", async () => {
    // The turn waits after its first delta, so nothing of it is in flight once it is cancelled.
    await server().ok("POST", "/__control/chat-script", { json: { frameDelayMs: 50, pauseBeforeSteps: [3] } });
    const { socket } = await chatSocket();
    startTurn(socket);
    const ack = await socket.next((frame) => frame.type === "ack");
    await socket.next((frame) => frame.event_type === "answer_delta");
    socket.send({
      type: "cancel_turn",
      conversation_id: ack.conversation_id,
      turn_id: ack.turn_id,
      reason: "user_requested",
      request_id: "c1",
    });
    expect(await socket.next((frame) => frame.type === "ack" && frame.request_id === "c1")).toMatchObject({
      conversation_id: ack.conversation_id,
      turn_id: ack.turn_id,
    });
    const cancelled = await socket.next((frame) => frame.event_type === "cancelled");
    const assistant = cancelled.payload.conversation.messages.at(-1);
    expect(assistant).toMatchObject({ role: "assistant", completion_status: "incomplete" });
    // A cancelled turn is not resumed.
    expect(await server().ok("POST", "/__control/chat-resume")).toEqual({ resumed: 0 });

    socket.send({
      type: "cancel_turn",
      conversation_id: ack.conversation_id,
      turn_id: ack.turn_id,
      reason: "user_requested",
      request_id: "c2",
    });
    expect(await socket.next((frame) => frame.type === "error")).toMatchObject({
      request_id: "c2",
      message: "Turn is not running.",
    });
    expect(socket.events("done")).toEqual([]);
  });

  it("sends events in bursts of the script's size, in order, and a cancel stops it between bursts", async () => {
    const steps = Array.from({ length: 20_000 }, (_, index) => ({
      event_type: "answer_delta",
      payload: { delta: `w${index} ` },
    }));
    await server().ok("POST", "/__control/chat-script", { json: { steps, frameDelayMs: 0, stepsPerTick: 500 } });
    const { socket } = await chatSocket();
    startTurn(socket);
    const ack = await socket.next((frame) => frame.type === "ack");
    await socket.next((frame) => frame.payload?.delta === "w1000 ");
    socket.send({
      type: "cancel_turn",
      conversation_id: ack.conversation_id,
      turn_id: ack.turn_id,
      reason: "user_requested",
      request_id: "c1",
    });
    const cancelled = await socket.next((frame) => frame.event_type === "cancelled", 30_000);
    const deltas = socket.events("answer_delta").map((frame) => frame.payload.delta);
    expect(deltas).toEqual(steps.slice(0, deltas.length).map((step) => step.payload.delta));
    // The cancel is read between bursts, so the turn stops at a burst's end.
    expect([deltas.length < steps.length, deltas.length % 500]).toEqual([true, 0]);
    expect(cancelled.payload.conversation.messages.at(-1).content).toBe(deltas.join(""));
  });

  it("waits before each paused step until resumed, then goes on in order to the end", async () => {
    const steps = Array.from({ length: 10 }, (_, index) => ({
      event_type: "answer_delta",
      payload: { delta: `w${index} ` },
    }));
    await server().ok("POST", "/__control/chat-script", {
      json: { steps, frameDelayMs: 0, pauseBeforeSteps: [4, 7] },
    });
    const { socket } = await chatSocket();
    startTurn(socket);
    const resume = () => server().ok("POST", "/__control/chat-resume");
    await socket.next((frame) => frame.payload?.delta === "w3 ");
    // A turn that had not stopped before step 4 would be past it, and there would be nothing to resume.
    await expect.poll(resume).toEqual({ resumed: 1 });
    await socket.next((frame) => frame.payload?.delta === "w6 ");
    await expect.poll(resume).toEqual({ resumed: 1 });
    await socket.next(isDone);
    expect(await resume()).toEqual({ resumed: 0 });
    expect(socket.events("answer_delta").map((frame) => frame.payload.delta)).toEqual(
      steps.map((step) => step.payload.delta),
    );
  });

  it("acks a steer on the same turn and adds the message", async () => {
    await server().ok("POST", "/__control/chat-script", { json: { frameDelayMs: 50 } });
    const { socket } = await chatSocket();
    startTurn(socket);
    const ack = await socket.next((frame) => frame.type === "ack");
    socket.send({
      type: "steer_turn",
      idempotency_key: "s1",
      conversation_id: ack.conversation_id,
      turn_id: ack.turn_id,
      message: "Be brief",
      attachments: [],
      request_id: "st",
    });
    expect(await socket.next((frame) => frame.request_id === "st")).toMatchObject({
      type: "ack",
      turn_id: ack.turn_id,
    });
    const done = await socket.next(isDone);
    expect(done.payload.conversation.messages.map((message: any) => message.content)).toContain("Be brief");
  });

  it.each([
    [
      "append to an unknown conversation",
      {
        type: "append_turn",
        request_id: "x",
        idempotency_key: "k",
        conversation_id: "conv_nope",
        message: "hi",
        attachments: [],
      },
      "Conversation not found.",
    ],
    [
      "start without a message",
      { type: "start_turn", request_id: "x", idempotency_key: "k", conversation: { attachments: [] }, message: " " },
      "message is required.",
    ],
    [
      "start without a key",
      { type: "start_turn", request_id: "x", conversation: {}, message: "hi" },
      "idempotency_key is required.",
    ],
    [
      "subscribe to another user's conversation",
      { type: "subscribe_conversation", request_id: "x", conversation_id: "conv_missing", after_conversation_seq: 0 },
      "Conversation not found.",
    ],
    ["an unknown frame", { type: "dance", request_id: "x" }, 'Unknown frame type "dance".'],
  ])("answers an error frame for %s", async (_name, frame, message) => {
    const { socket } = await chatSocket();
    socket.send(frame);
    expect(await socket.next((received) => received.type === "error")).toEqual({
      type: "error",
      request_id: "x",
      message,
    });
  });

  it("refuses turn frames before authentication", async () => {
    const socket = await server().socket("/v1/chat-stream");
    startTurn(socket);
    expect(await socket.next()).toMatchObject({ type: "error", message: "Authenticate first." });
    expect((await socket.closed).code).toBe(4401);
  });
});

describe("scripted turns", () => {
  it("sends transient twins with negative sequence numbers outside the durable sequence", async () => {
    await server().ok("POST", "/__control/chat-script", {
      json: { answer: "one two three four", transientTwins: true, frameDelayMs: 5 },
    });
    const { socket } = await chatSocket();
    startTurn(socket);
    await socket.next(isDone);
    const deltas = socket.events("answer_delta");
    expect(deltas.map((frame) => [frame.conversation_seq < 0, frame.payload.delta])).toEqual([
      [true, "one two three "],
      [false, "one two three "],
      [true, "four"],
      [false, "four"],
    ]);
    const durable = socket.events().filter((frame) => frame.conversation_seq > 0);
    expect(durable.map((frame) => frame.conversation_seq)).toEqual(durable.map((_, index) => index + 1));
  });

  it("fails a turn with an in-turn error and done failed", async () => {
    await server().ok("POST", "/__control/chat-script", {
      json: { status: "failed", errorMessage: "Model overloaded.", frameDelayMs: 5 },
    });
    const { socket } = await chatSocket();
    startTurn(socket);
    const done = await socket.next(isDone);
    expect(done.payload.status).toBe("failed");
    expect(socket.events("error").map((frame) => frame.payload.message)).toEqual(["Model overloaded."]);
    expect(done.payload.conversation.messages.at(-1)).toMatchObject({
      error_details: "Model overloaded.",
      completion_status: "incomplete",
    });
  });

  it("streams custom steps", async () => {
    await server().ok("POST", "/__control/chat-script", {
      json: {
        steps: [
          { event_type: "attempt_reset", payload: {} },
          { event_type: "delta", payload: { delta: "Fresh" } },
        ],
        frameDelayMs: 5,
      },
    });
    const { socket } = await chatSocket();
    startTurn(socket);
    const done = await socket.next(isDone);
    expect(
      socket
        .events()
        .filter((frame) => frame.event_type !== "title")
        .map((frame) => frame.event_type),
    ).toEqual(["attempt_reset", "delta", "done"]);
    expect(done.payload.conversation.messages.at(-1).content).toBe("Fresh");
  });
});

describe("partial recovery", () => {
  it("moves from wait to needs_client_partial to recovered, idempotently", async () => {
    await server().ok("POST", "/__control/chat-script", { json: { abandonAfterSteps: 3, frameDelayMs: 80 } });
    const { socket, access } = await chatSocket();
    startTurn(socket);
    const ack = await socket.next((frame) => frame.type === "ack");
    const base = `/v1/chat-conversations/${ack.conversation_id}/turns/${ack.turn_id}`;
    expect((await server().ok("GET", `${base}/recover-partial-status`, { token: access })).status).toBe("wait");
    await socket.next((frame) => frame.conversation_seq === 3);
    // The server loses the turn when its next step comes due.
    const status = await vi.waitFor(
      async () => {
        const answer = await server().ok("GET", `${base}/recover-partial-status`, { token: access });
        expect(answer.status).not.toBe("wait");
        return answer;
      },
      { timeout: 10_000 },
    );
    expect(status).toEqual({
      status: "needs_client_partial",
      retry_after_seconds: 1,
      recover_after_seconds: 0,
      server_recovery_active: false,
      conversation_id: ack.conversation_id,
      turn_id: ack.turn_id,
      assistant_message_id: null,
      recovered_characters: null,
    });
    const seen = socket
      .events("answer_delta")
      .map((frame) => frame.payload.delta)
      .join("");
    const payload = {
      idempotency_key: "rec-1",
      reason: "socket_closed",
      observed_answer_text: seen,
      observed_conversation_seq: 3,
      observed_turn_seq: 3,
      observed_generation: 0,
      last_reset_event_id: null,
      last_client_event_id: null,
    };
    const recovered = await server().ok("POST", `${base}/recover-partial`, { token: access, json: payload });
    expect(recovered).toMatchObject({
      status: "recovered",
      recovered_characters: seen.length,
      assistant_message_id: expect.any(String),
    });
    expect(await server().ok("POST", `${base}/recover-partial`, { token: access, json: payload })).toEqual(recovered);
    expect((await server().ok("GET", `${base}/recover-partial-status`, { token: access })).status).toBe(
      "already_terminal",
    );
    const conversation = await server().ok("GET", `/v1/chat-conversations/${ack.conversation_id}`, { token: access });
    expect(conversation.messages.at(-1)).toMatchObject({
      role: "assistant",
      content: seen,
      completion_status: "incomplete",
    });
  });

  it("answers 404 for an unknown turn and 422 for a body without its generation", async () => {
    const { access } = await server().login();
    expect(
      (
        await server().call("GET", "/v1/chat-conversations/conv_welcome/turns/turn_x/recover-partial-status", {
          token: access,
        })
      ).status,
    ).toBe(404);
    const { socket } = await chatSocket();
    startTurn(socket);
    const ack = await socket.next((frame) => frame.type === "ack");
    const answer = await server().call(
      "POST",
      `/v1/chat-conversations/${ack.conversation_id}/turns/${ack.turn_id}/recover-partial`,
      {
        token: access,
        json: { idempotency_key: "k", reason: "socket_closed", observed_answer_text: "" },
      },
    );
    expect(answer.status).toBe(422);
  });
});

describe("stream faults on turns", () => {
  it("a socket dropped mid-turn can resubscribe and get the rest", async () => {
    await server().ok("POST", "/__control/stream-faults", {
      json: { stream: "chat", action: "drop", match: { event_type: "answer_delta" } },
    });
    const { socket } = await chatSocket();
    startTurn(socket);
    const ack = await socket.next((frame) => frame.type === "ack");
    await socket.closed;
    const last = Math.max(0, ...socket.events().map((frame) => frame.conversation_seq ?? 0));

    const { socket: again } = await chatSocket();
    again.send({
      type: "subscribe_conversation",
      request_id: "sub",
      conversation_id: ack.conversation_id,
      after_conversation_seq: last,
    });
    await again.next(isDone);
    expect(again.events()[0]!.conversation_seq).toBe(last + 1);
  });

  it("withholds the start ack while events still flow", async () => {
    await server().ok("POST", "/__control/stream-faults", { json: { action: "withhold_ack", ackFor: "start_turn" } });
    const { socket } = await chatSocket();
    startTurn(socket);
    await socket.next(isDone);
    expect(socket.frames.filter((frame) => frame.type === "ack").map((frame) => frame.request_id)).toEqual(["auth"]);
  });
});
