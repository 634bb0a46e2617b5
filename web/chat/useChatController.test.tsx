import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AgentRun, ChatConversation, ChatConversationSummary } from "../shared/chatTypes";
import { streamChatTurn, type ChatSocket, type ChatTurnEnvironment } from "./stream";
import { CONNECTION_LOST, MAX_RECONNECTS } from "./stream/connection";
import { liveMessagesOf } from "./useLiveMessages";
import {
  useChatController,
  type ChatController,
  type ChatControllerOptions,
  type ChatControllerServices,
} from "./useChatController";
import { selectChatProjectTarget } from "./chatProjectsStore";

// A WebSocket the test plays the server for.
class FakeSocket implements ChatSocket {
  static all: FakeSocket[] = [];
  readyState = 0;
  sent: Record<string, unknown>[] = [];
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: ((event: unknown) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  closedWith: number | null = null;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  send(data: string) {
    this.sent.push(JSON.parse(data) as Record<string, unknown>);
  }
  close(code?: number) {
    this.readyState = 3;
    this.closedWith = code ?? 1000;
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  // Closes without opening, as a socket with no server behind its address does.
  fail() {
    this.readyState = 3;
    this.onerror?.({});
    this.onclose?.({});
  }
  receive(frame: Record<string, unknown>) {
    this.onmessage?.({ data: JSON.stringify(frame) });
  }
  sentOf(type: string) {
    return this.sent.filter((frame) => frame.type === type);
  }
}

// One scripted server turn on a socket: acknowledgement, sequenced events and the end.
class ServerTurn {
  private seq = 0;
  constructor(
    readonly socket: FakeSocket,
    readonly conversationId: string,
    readonly turnId: string,
  ) {}
  ack() {
    const start = this.socket.sent.find((frame) => frame.type === "start_turn" || frame.type === "append_turn")!;
    this.socket.receive({
      type: "ack",
      request_id: start.request_id,
      conversation_id: this.conversationId,
      turn_id: this.turnId,
    });
  }
  event(eventType: string, payload: Record<string, unknown>) {
    this.seq += 1;
    this.socket.receive({
      type: "chat.event",
      event_type: eventType,
      event_id: `${this.turnId}-e${this.seq}`,
      conversation_id: this.conversationId,
      turn_id: this.turnId,
      conversation_seq: this.seq,
      turn_seq: this.seq,
      delivery: "live",
      payload,
    });
  }
  done(answer: string) {
    this.event("done", { status: "completed", conversation: conversation(this.conversationId, answer) });
  }
}

const answerId = "7d1a3c1e-2d4a-4f6b-9c8d-1a2b3c4d5e6f";

function conversation(id: string, answer: string, projectId: string | null = null): ChatConversation {
  return {
    id,
    title: "Roadmap",
    project_id: projectId,
    created_at: "2026-01-01T00:00:00Z",
    updated_at: "2026-01-02T00:00:00Z",
    messages: [
      { id: "u1", conversation_id: id, role: "user", content: "What is on the roadmap?" },
      { id: answerId, conversation_id: id, role: "assistant", content: answer },
    ],
  };
}

// What the message list draws: the active chat's messages with the live answer's text.
const drawn = (hook: { result: { current: ChatController } }) =>
  liveMessagesOf(hook.result.current.chatStore.getSnapshot().current);

const frames = () => new Promise<void>((resolve) => resolve());

function environment(): ChatTurnEnvironment {
  return {
    WebSocket: FakeSocket,
    clock: {
      setTimeout: (callback, ms) => setTimeout(callback, ms),
      clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      setInterval: (callback, ms) => setInterval(callback, ms),
      clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
    },
    commands: {
      conversationGet: vi.fn(async (_token: string, id: string) => conversation(id, "fetched")),
      partialRecoveryStatus: vi.fn(async () => ({ status: "wait" })),
      partialRecover: vi.fn(async () => ({ status: "recovered" })),
    },
    url: () => "ws://devserver/v1/chat-stream",
  };
}

let uuid = 0;

function setup(services: Partial<ChatControllerServices> = {}) {
  const env = environment();
  const session = {
    token: "token" as string | null,
    accessToken: () => session.token,
    setActiveChatKey: vi.fn(),
    setAppError: vi.fn(),
    setBusy: vi.fn(),
    requireLogin: vi.fn(),
  };
  const options: ChatControllerOptions = {
    session,
    selectChatProjectTarget: vi.fn(),
    navigateHome: vi.fn(),
    updateStoredDocumentReader: vi.fn(),
    deleteStoredDocumentReader: vi.fn(),
    switchDocumentReaderToChat: vi.fn(),
    onActivity: vi.fn(),
    services: {
      streamChatTurn: (turn) => streamChatTurn({ ...turn, environment: env }),
      conversationGet: async (_token, id) => conversation(id, "opened"),
      requestFrame: (callback) => setTimeout(callback, 16) as unknown as number,
      cancelFrame: (handle) => clearTimeout(handle),
      newUuid: () => `uuid-${++uuid}`,
      ...services,
    },
  };
  selectChatProjectTarget("unfiled");
  const renders = { count: 0 };
  const hook = renderHook(() => {
    renders.count += 1;
    return useChatController(options);
  });
  return { hook, options, env, session, renders };
}

async function flush(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
    await frames();
  });
}

async function send(hook: ReturnType<typeof setup>["hook"], prompt: string) {
  let taken = false;
  await act(async () => {
    taken = await hook.result.current.submitChat({ prompt, attachments: [] });
  });
  await flush();
  return taken;
}

function lastSocket() {
  return FakeSocket.all[FakeSocket.all.length - 1]!;
}

beforeEach(() => {
  vi.useFakeTimers();
  FakeSocket.all = [];
  localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("useChatController turns", () => {
  it("shows the message at once, streams the answer and ends with the stored conversation", async () => {
    const { hook, renders } = setup();
    await act(async () => {
      void hook.result.current.submitChat({ prompt: "What is on the roadmap?", attachments: [] });
    });
    expect(hook.result.current.messages.map((message) => [message.role, message.state ?? ""])).toEqual([
      ["user", ""],
      ["assistant", expect.stringMatching(/searching|working/)],
    ]);
    await flush();
    const socket = lastSocket();
    socket.open();
    const turn = new ServerTurn(socket, "conv-1", "turn-1");
    await act(async () => {
      turn.ack();
      turn.event("answer_delta", { delta: "Three milestones." });
    });
    await flush(16);
    expect(drawn(hook)[1]).toMatchObject({ text: "Three milestones." });
    expect(hook.result.current.activeChatBusy).toBe(true);
    expect(hook.result.current.visibleChatConversations.map((row) => row.id)).toEqual(["conv-1"]);
    // More text is drawn by the message list alone: the hook's holder does not render again.
    const rendered = renders.count;
    await act(async () => turn.event("answer_delta", { delta: " More." }));
    await flush(16);
    expect(drawn(hook)[1]).toMatchObject({ text: "Three milestones. More." });
    expect(renders.count).toBe(rendered);

    await act(async () => turn.done("Three milestones. Done."));
    await flush();
    expect(hook.result.current.messages.map((message) => message.id)).toEqual(["u1", answerId]);
    expect(hook.result.current.activeChatBusy).toBe(false);
    expect(hook.result.current.chatConversationId).toBe("conv-1");
    expect(socket.closedWith).toBe(1000);
  });

  it("lets two chats stream and marks the one that finished in the background", async () => {
    const { hook } = setup();
    await send(hook, "first chat");
    const firstKey = hook.result.current.activeChatKey!;
    const first = new ServerTurn(lastSocket(), "conv-a", "turn-a");
    lastSocket().open();
    await act(async () => first.ack());

    act(() => hook.result.current.startNewChat());
    await send(hook, "second chat");
    const second = new ServerTurn(lastSocket(), "conv-b", "turn-b");
    lastSocket().open();
    await act(async () => second.ack());
    expect(hook.result.current.conversationSidebarStatuses).toEqual({
      [firstKey]: "streaming",
      [hook.result.current.activeChatKey!]: "streaming",
    });

    await act(async () => first.done("first answer"));
    await flush();
    expect(hook.result.current.conversationSidebarStatuses[firstKey]).toBe("done-unread");
    expect(hook.result.current.messages.map((message) => message.role)).toEqual(["user", "assistant"]);
    expect(hook.result.current.activeChatBusy).toBe(true);

    await act(async () => hook.result.current.openChatConversation("conv-a"));
    expect(hook.result.current.activeChatKey).toBe(firstKey);
    expect(hook.result.current.conversationSidebarStatuses[firstKey]).toBeUndefined();
    expect(hook.result.current.activeChatBusy).toBe(false);
  });

  it.each([
    ["before any text, the pending message goes", "", []],
    ["after text, the text stays as the answer", "Half an answer", ["Half an answer"]],
  ])("stop %s", async (_name, streamed, kept) => {
    const { hook } = setup();
    await send(hook, "Tell me");
    const socket = lastSocket();
    socket.open();
    const turn = new ServerTurn(socket, "conv-1", "turn-1");
    await act(async () => {
      turn.ack();
      if (streamed) turn.event("answer_delta", { delta: streamed });
    });
    await flush(16);
    act(() => hook.result.current.stopChatGeneration());
    expect(socket.sentOf("cancel_turn")).toHaveLength(1);
    expect(
      hook.result.current.messages.filter((message) => message.role === "assistant").map((message) => message.text),
    ).toEqual(kept);
    expect(hook.result.current.activeChatBusy).toBe(false);
    expect(hook.result.current.activeChatError).toBe("");
    // The socket closes 1.5 s after the server acknowledges the cancel.
    const cancel = socket.sentOf("cancel_turn")[0]!;
    await act(async () =>
      socket.receive({ type: "ack", request_id: cancel.request_id, conversation_id: "conv-1", turn_id: "turn-1" }),
    );
    await flush(1400);
    expect(socket.closedWith).toBeNull();
    await flush(200);
    expect(socket.closedWith).toBe(4000);
  });

  it("refuses to steer before the acknowledgement and steers after it", async () => {
    const { hook } = setup();
    await send(hook, "Plan the launch");
    const socket = lastSocket();
    socket.open();
    expect(await send(hook, "Also the budget")).toBe(false);
    expect(hook.result.current.activeChatError).toBe(
      "Korvane is still starting this turn. Try steering again in a moment.",
    );

    const turn = new ServerTurn(socket, "conv-1", "turn-1");
    await act(async () => {
      turn.ack();
      turn.event("answer_delta", { delta: "Half" });
    });
    await flush(16);
    expect(await send(hook, "Also the budget")).toBe(true);
    expect(socket.sentOf("steer_turn")).toEqual([
      expect.objectContaining({ conversation_id: "conv-1", turn_id: "turn-1", message: "Also the budget" }),
    ]);
    expect(hook.result.current.composerResetKey).toBe(1);
    // The steering message follows the answer that keeps streaming above it.
    await act(async () => turn.event("answer_delta", { delta: " more" }));
    await flush(16);
    expect(drawn(hook).map((message) => [message.role, message.text])).toEqual([
      ["user", "Plan the launch"],
      ["assistant", "Half more"],
      ["user", "Also the budget"],
    ]);
  });

  // Each case ends the turn its own way and gives the error shown and what the message box holds after it.
  type Hook = ReturnType<typeof setup>["hook"];
  const noServer = async (socket: () => FakeSocket) => {
    // Every socket closes before it opens, as with no server behind the address.
    for (let attempt = 0; attempt <= MAX_RECONNECTS; attempt += 1) {
      await act(async () => socket().fail());
      await flush(30_000);
    }
  };
  it.each<[string, (socket: () => FakeSocket, hook: Hook) => Promise<void>, string, string]>([
    [
      "an error after the server took the turn: the text is in the conversation",
      async (socket) => {
        socket().open();
        const turn = new ServerTurn(socket(), "conv-1", "turn-1");
        await act(async () => {
          turn.ack();
          socket().receive({ type: "error", message: "Provider returned error 502" });
        });
        await flush();
      },
      "Upstream error",
      "",
    ],
    [
      "a server that never answers: the turn ends and its text goes back into the box",
      noServer,
      CONNECTION_LOST,
      "Tell me",
    ],
    [
      "a server that never answers, with new text typed meanwhile: the box keeps what was typed",
      async (socket, hook) => {
        act(() => hook.result.current.setComposerDraft(hook.result.current.composerChatKey, "And the budget?"));
        await noServer(socket);
      },
      CONNECTION_LOST,
      "And the budget?",
    ],
  ])("shows a failed turn as an error message: %s", async (_name, fail, error, draft) => {
    const { hook } = setup();
    await send(hook, "Tell me");
    await fail(lastSocket, hook);
    expect(hook.result.current.messages.map((message) => [message.role, message.text])).toEqual([
      ["user", "Tell me"],
      ["assistant", error],
    ]);
    expect(hook.result.current.activeChatError).toBe(error);
    expect(hook.result.current.activeChatBusy).toBe(false);
    expect(hook.result.current.composerDraft).toBe(draft);
  });

  it("refuses a blank prompt and asks for sign-in without a token", async () => {
    const { hook, session } = setup();
    expect(await send(hook, "   ")).toBe(false);
    session.token = null;
    expect(await send(hook, "hello")).toBe(false);
    expect(session.requireLogin).toHaveBeenCalledWith("Log in before sending a message.");
  });
});

describe("useChatController conversations", () => {
  const summary = (id: string, projectId: string | null): ChatConversationSummary => ({
    id,
    title: id,
    project_id: projectId,
    created_at: "2026-01-01T00:00:00Z",
    updated_at: "2026-01-01T00:00:00Z",
  });

  it("keeps only the last of two quick moves", async () => {
    const moves: ((value: ChatConversationSummary) => void)[] = [];
    const { hook } = setup({
      conversationList: async () => [summary("c1", null)],
      conversationMove: () => new Promise((resolve) => moves.push(resolve)),
    });
    await act(async () => hook.result.current.refreshChatConversations("token"));
    let first!: Promise<void>;
    let second!: Promise<void>;
    act(() => {
      first = hook.result.current.handleMoveChatConversation("c1", "p1");
      second = hook.result.current.handleMoveChatConversation("c1", "p2");
    });
    await act(async () => {
      moves[1]!({ ...summary("c1", "p2"), updated_at: "2026-01-03T00:00:00Z" });
      await second;
      moves[0]!({ ...summary("c1", "p1"), updated_at: "2026-01-04T00:00:00Z" });
      await first;
    });
    expect(hook.result.current.chatConversations.map((row) => row.project_id)).toEqual(["p2"]);
  });

  it("puts the row back when the newest move fails", async () => {
    const { hook, session } = setup({
      conversationList: async () => [summary("c1", "p0")],
      conversationMove: async () => {
        throw new Error("Move refused.");
      },
    });
    await act(async () => hook.result.current.refreshChatConversations("token"));
    await act(async () => hook.result.current.handleMoveChatConversation("c1", "p9"));
    expect(hook.result.current.chatConversations).toEqual([summary("c1", "p0")]);
    expect(session.setAppError).toHaveBeenLastCalledWith("Move refused.");
  });

  it("applies only the newest open", async () => {
    const opens = new Map<string, (value: ChatConversation) => void>();
    const { hook } = setup({ conversationGet: (_token, id) => new Promise((resolve) => opens.set(id, resolve)) });
    let older!: Promise<void>;
    let newer!: Promise<void>;
    act(() => {
      older = hook.result.current.openChatConversation("c-old");
      newer = hook.result.current.openChatConversation("c-new");
    });
    await act(async () => {
      opens.get("c-new")!(conversation("c-new", "new answer"));
      await newer;
      opens.get("c-old")!(conversation("c-old", "old answer"));
      await older;
    });
    expect(hook.result.current.chatConversationId).toBe("c-new");
    expect(hook.result.current.messages[1]?.text).toBe("new answer");
  });

  it("deleting the active conversation opens a fresh chat in its project", async () => {
    const { hook, options } = setup({
      conversationList: async () => [summary("c1", "p1")],
      conversationGet: async (_token, id) => conversation(id, "answer", "p1"),
      conversationDelete: async () => undefined,
    });
    await act(async () => hook.result.current.refreshChatConversations("token"));
    await act(async () => hook.result.current.openChatConversation("c1"));
    await act(async () => hook.result.current.handleDeleteChatConversation("c1"));
    expect(hook.result.current.chatConversations).toEqual([]);
    expect(hook.result.current.hasMessages).toBe(false);
    expect(hook.result.current.activeChatKey).toMatch(/^local:/);
    expect(options.selectChatProjectTarget).toHaveBeenLastCalledWith("p1");
  });
});

describe("deep research", () => {
  it.each(["succeeded", "failed", "cancelled", "expired"])("stops polling at status %s", async (terminal) => {
    const statuses = ["queued", "running", terminal];
    const agentRunGet = vi.fn(async (): Promise<AgentRun> => ({
      id: "run-1",
      status: statuses.shift() ?? terminal,
      events: [],
    }));
    const { hook } = setup({
      agentRunCreate: async () => ({ id: "run-1", status: "queued", events: [] }),
      agentRunGet,
    });
    act(() => hook.result.current.setChatMode("deep-research"));
    await send(hook, "Research the market");
    expect(hook.result.current.messages[1]).toMatchObject({
      id: "run-1",
      state: "working",
      statusNote: "Deep Research is running in the background.",
    });
    await flush(1000);
    await flush(1400);
    await flush(1960);
    expect(agentRunGet).toHaveBeenCalledTimes(3);
    await flush(10_000);
    expect(agentRunGet).toHaveBeenCalledTimes(3);
    expect(hook.result.current.messages[1]?.state).toBeUndefined();
    expect(hook.result.current.activeChatBusy).toBe(false);
  });

  it("gives up with an error after repeated poll failures", async () => {
    const agentRunGet = vi.fn(async (): Promise<AgentRun> => {
      throw new Error("Server unavailable.");
    });
    const { hook } = setup({
      agentRunCreate: async () => ({ id: "run-1", status: "queued", events: [] }),
      agentRunGet,
    });
    act(() => hook.result.current.setChatMode("deep-research"));
    await send(hook, "Research the market");
    await flush(30_000);
    expect(agentRunGet).toHaveBeenCalledTimes(5);
    expect(hook.result.current.activeChatError).toBe("Server unavailable.");
    await flush(30_000);
    expect(agentRunGet).toHaveBeenCalledTimes(5);
  });

  it("stops polling when the turn is stopped", async () => {
    const agentRunGet = vi.fn(async (): Promise<AgentRun> => ({ id: "run-1", status: "running", events: [] }));
    const { hook } = setup({
      agentRunCreate: async () => ({ id: "run-1", status: "queued", events: [] }),
      agentRunGet,
    });
    act(() => hook.result.current.setChatMode("deep-research"));
    await send(hook, "Research the market");
    act(() => hook.result.current.stopChatGeneration());
    await flush(30_000);
    expect(agentRunGet).not.toHaveBeenCalled();
  });
});

describe("drafts", () => {
  it("a function update reaches a chat that is no longer shown", async () => {
    const { hook } = setup();
    act(() => hook.result.current.setComposerDraft(hook.result.current.composerChatKey, "Note:"));
    const recordedIn = hook.result.current.activeChatKey!;
    act(() => hook.result.current.startNewChat());
    act(() => hook.result.current.setComposerDraft(recordedIn, (draft) => `${draft} dictated`));
    expect(hook.result.current.composerDraft).toBe("");
    expect(hook.result.current.chatThreads[recordedIn]?.draft).toBe("Note: dictated");
  });
});
