// @vitest-environment node
// Chat turns against the fake Korvane server over real sockets, each with one scripted stream fault. Every
// turn must show the server's answer exactly once and in order, and end with the saved conversation.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { invokeCommand } from "../../client/invoke";
import { setBaseUrl } from "../../client/runtime";
import { defaultChatTurnEnvironment, streamChatTurn } from "./driver";
import type { ChatClock, ChatSocketConstructor } from "./environment";
import type { ChatTurnControls } from "./controls";
import type { ChatConversation } from "../../shared/chatTypes";

type DevServer = { url: string; app: { closeAllSockets(code: number, reason: string): void }; close(): Promise<void> };
type DevServerModule = { startDevServer(options: { port: number; test: boolean }): Promise<DevServer> };

// Loaded by path so that the page's type check does not take in the server's Node sources.
const devserverEntry = new URL("../../../devserver/src/server.ts", import.meta.url).href;
const wsEntry = new URL("../../../node_modules/ws/wrapper.mjs", import.meta.url).href;

// Real sockets and a shortened but real clock: a bound well above any turn, for slow machines.
vi.setConfig({ testTimeout: 30_000 });

let server: DevServer;
let NodeWebSocket: ChatSocketConstructor;
let accessToken: string;

const ANSWER =
  "The quarterly plan has three parts: hiring two engineers, shipping the desktop client, and 11. " +
  "moving the wiki to folders. Each part has an owner and a date.";

// The turn's waits, shortened: the driver's own numbers stay as they are, only the clock runs faster. The
// margin stays wide (a 2 s idle wait against frames 4 ms apart) so a loaded machine does not end a turn by polling.
const TIME_SCALE = 5;
const fastClock: ChatClock = {
  setTimeout: (callback, ms) => setTimeout(callback, ms / TIME_SCALE),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  setInterval: (callback, ms) => setInterval(callback, ms / TIME_SCALE),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
};

async function control(path: string, body?: unknown, method = "POST"): Promise<unknown> {
  const response = await fetch(`${server.url}/__control/${path}`, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`control ${path}: ${response.status} ${await response.text()}`);
  return response.status === 204 ? null : response.json();
}

beforeAll(async () => {
  const { startDevServer } = (await import(/* @vite-ignore */ devserverEntry)) as DevServerModule;
  NodeWebSocket = ((await import(/* @vite-ignore */ wsEntry)) as { WebSocket: ChatSocketConstructor }).WebSocket;
  server = await startDevServer({ port: 0, test: true });
  await setBaseUrl(server.url);
});

afterAll(async () => {
  await server?.close();
});

beforeEach(async () => {
  await control("reset");
  const answer = await invokeCommand("korvane_auth_login", {
    email: "demo@korvane.local",
    password: "demo-password",
  });
  accessToken = answer.tokens.access_token;
});

type Fault = Record<string, unknown>;
type Scenario = {
  faults?: Fault[];
  transientTwins?: boolean;
  append?: boolean;
  // Runs once the turn's first delta was shown.
  midTurn?: () => void;
  frameDelayMs?: number;
  // Reconnects that take longer than the idle wait end the turn by polling: the saved conversation
  // then brings the answer, and what was streamed before is only its beginning.
  mayEndByPolling?: boolean;
  // The server loses the turn after this many events; the client's partial answer is what gets saved.
  abandonAfterSteps?: number;
  // Runs with the turn's controls once its first delta was shown.
  withControls?: (controls: ChatTurnControls) => Promise<unknown>;
};

async function runTurn(scenario: Scenario) {
  await control("chat-script", {
    answer: ANSWER,
    frameDelayMs: scenario.frameDelayMs ?? 4,
    transientTwins: scenario.transientTwins ?? false,
    ...(scenario.abandonAfterSteps === undefined ? {} : { abandonAfterSteps: scenario.abandonAfterSteps }),
  });
  let conversationId: string | null = null;
  if (scenario.append) {
    const list = await invokeCommand("korvane_chat_conversation_list", { accessToken });
    conversationId = list.conversations[0]!.id;
  }
  for (const fault of scenario.faults ?? []) await control("stream-faults", { stream: "chat", ...fault });
  let text = "";
  let midTurnDone = false;
  let controls: ChatTurnControls | null = null;
  let controlled: Promise<unknown> = Promise.resolve();
  const conversation = await streamChatTurn({
    accessToken,
    message: "Summarise the quarterly plan.",
    handlers: {
      onDelta: (piece) => {
        text += piece;
        if (midTurnDone) return;
        midTurnDone = true;
        scenario.midTurn?.();
        if (scenario.withControls && controls) controlled = scenario.withControls(controls);
      },
      onControlReady: (ready) => (controls = ready),
      onAttemptReset: () => (text = ""),
    },
    conversationId,
    projectId: null,
    attachments: [],
    environment: { ...defaultChatTurnEnvironment(), WebSocket: NodeWebSocket, clock: fastClock },
  });
  await controlled;
  return { text, conversation };
}

function lastAssistant(conversation: ChatConversation): string {
  const messages = (conversation.messages ?? []) as { role?: string; content?: string }[];
  return messages.filter((message) => message.role === "assistant").at(-1)?.content ?? "";
}

const actions = ["drop", "duplicate", "reorder", "delay"] as const;
// Server frames on a turn's socket: 1 the authentication ack, 2 the turn's ack, then the events
// (status, activity, title, the answer's deltas, done).
const frameIndexes = [1, 2, 3, 4, 5, 6, 8, 10, 12, 14, 15, 16];

const atFrameCases: [string, Scenario][] = [];
for (const action of actions) {
  for (const atFrame of frameIndexes) {
    const fault: Fault = { action, atFrame };
    if (action === "delay") fault.delayMs = 30;
    atFrameCases.push([`${action} at server frame ${atFrame}`, { faults: [fault] }]);
  }
}

const namedCases: [string, Scenario][] = [
  ["withhold the authentication ack", { faults: [{ action: "withhold_ack", ackFor: "authenticate" }] }],
  ["withhold the start ack", { faults: [{ action: "withhold_ack", ackFor: "start_turn" }] }],
  [
    "withhold the start ack of an append",
    { append: true, faults: [{ action: "withhold_ack", ackFor: "append_turn" }] },
  ],
  [
    "withhold the subscribe ack after a drop",
    {
      faults: [
        { action: "drop", atFrame: 7 },
        { action: "withhold_ack", ackFor: "subscribe_conversation" },
      ],
    },
  ],
  ["drop when the client starts the turn", { faults: [{ action: "drop", onClientFrame: "start_turn" }] }],
  ["drop when the client appends", { append: true, faults: [{ action: "drop", onClientFrame: "append_turn" }] }],
  [
    "drop again when the client re-subscribes",
    {
      mayEndByPolling: true,
      faults: [
        { action: "drop", atFrame: 6 },
        { action: "drop", onClientFrame: "subscribe_conversation" },
      ],
    },
  ],
  [
    "drop with a close code mid-answer",
    { faults: [{ action: "drop", atFrame: 8, closeCode: 1011, closeReason: "boom" }] },
  ],
  [
    "drop on every one of three sockets",
    { mayEndByPolling: true, faults: [{ action: "drop", match: { event_type: "answer_delta" }, times: 3 }] },
  ],
  ["drop the done event", { faults: [{ action: "drop", match: { event_type: "done" } }] }],
  ["duplicate every delta", { faults: [{ action: "duplicate", match: { event_type: "answer_delta" }, sticky: true }] }],
  ["reorder two deltas", { faults: [{ action: "reorder", match: { event_type: "answer_delta" } }] }],
  ["malformed frames before the turn's ack", { faults: [{ action: "malformed", atFrame: 2 }] }],
  ["malformed frames mid-answer", { faults: [{ action: "malformed", atFrame: 9 }] }],
  ["append: drop mid-answer", { append: true, faults: [{ action: "drop", atFrame: 8 }] }],
  ["append: drop right after the ack", { append: true, faults: [{ action: "drop", atFrame: 3 }] }],
  [
    "append: duplicate and reorder",
    {
      append: true,
      faults: [
        { action: "duplicate", atFrame: 7 },
        { action: "reorder", atFrame: 10 },
      ],
    },
  ],
  ["transient twins, no fault", { transientTwins: true }],
  ["transient twins: drop after a transient", { transientTwins: true, faults: [{ action: "drop", atFrame: 9 }] }],
  ["transient twins: drop a durable twin", { transientTwins: true, faults: [{ action: "drop", atFrame: 10 }] }],
  ["transient twins: duplicate a transient", { transientTwins: true, faults: [{ action: "duplicate", atFrame: 7 }] }],
  ["transient twins: reorder a twin pair", { transientTwins: true, faults: [{ action: "reorder", atFrame: 8 }] }],
  [
    "every socket dropped by the server mid-turn",
    { midTurn: () => server.app.closeAllSockets(1012, "service-restart") },
  ],
  [
    "every socket dropped mid-turn, transient twins",
    { transientTwins: true, midTurn: () => server.app.closeAllSockets(1012, "service-restart") },
  ],
  [
    "every socket dropped mid-append",
    { append: true, midTurn: () => server.app.closeAllSockets(1012, "service-restart") },
  ],
];

describe("chat turns the server loses or is told to change", () => {
  it.each([
    ["lost after the third delta", { abandonAfterSteps: 6 }],
    ["lost after the third delta, transient twins", { abandonAfterSteps: 9, transientTwins: true }],
    ["lost after a drop and a re-subscription", { abandonAfterSteps: 7, faults: [{ action: "drop", atFrame: 7 }] }],
  ] as [string, Scenario][])("%s: the partial answer the user saw is saved", async (_name, scenario) => {
    const { text, conversation } = await runTurn(scenario);
    expect(text.length).toBeGreaterThan(0);
    expect(ANSWER.startsWith(text)).toBe(true);
    expect(lastAssistant(conversation)).toBe(text);
  });

  it("a cancelled turn ends with the conversation the server saved", async () => {
    const { text, conversation } = await runTurn({
      frameDelayMs: 20,
      withControls: (controls) =>
        expect(controls.cancelTurn()).resolves.toMatchObject({ conversationId: expect.any(String) }),
    });
    expect(ANSWER.startsWith(text)).toBe(true);
    expect(lastAssistant(conversation)).toBe(text);
  });

  it("a steered turn still streams its whole answer once", async () => {
    const { text, conversation } = await runTurn({
      withControls: (controls) =>
        expect(controls.steerTurn("Focus on hiring.")).resolves.toMatchObject({ turnId: expect.any(String) }),
    });
    expect(text).toBe(ANSWER);
    const users = (conversation.messages as { role: string; content: string }[]).filter(
      (message) => message.role === "user",
    );
    expect(users.map((message) => message.content)).toEqual(["Summarise the quarterly plan.", "Focus on hiring."]);
  });
});

describe("chat turns under stream faults", () => {
  it.each([...atFrameCases, ...namedCases])("%s", async (_name, scenario) => {
    const { text, conversation } = await runTurn(scenario);
    if (scenario.mayEndByPolling) expect(ANSWER.startsWith(text)).toBe(true);
    else expect(text).toBe(ANSWER);
    expect(lastAssistant(conversation)).toBe(ANSWER);
    const saved = await invokeCommand("korvane_chat_conversation_get", {
      accessToken,
      conversationId: conversation.id,
    });
    expect(lastAssistant(saved)).toBe(ANSWER);
  });
});
