// What chat turns cost the fake server with a state file, and how long other answers wait while a large state is
// taken into a new snapshot; each figure beside its floor:
//   node_modules/.bin/tsx devserver/bench/turnCost.bench.ts
// - journal and state added by 30 short turns in one conversation, then by 30 more (the first 30 are the floor);
// - one turn in a 50,000-message conversation, against one in a new conversation (the floor);
// - the state an answer of 100,000 deltas leaves, against its text (the floor);
// - the slowest health answer while changes to the large workspace keep starting compactions, against the
//   slowest with no compaction (the floor).

import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import WebSocket from "ws";
import { encodeState } from "../src/persistence/snapshot.js";
import type { StateStoreOptions } from "../src/persistence/stateFile.js";
import { startDevServer, type DevServer } from "../src/server.js";
import { call } from "./call.js";

interface Space {
  server: DevServer;
  folder: string;
  token: string;
  socket: WebSocket;
  waiting: ((frame: Record<string, unknown>) => boolean)[];
}

async function space(stateStore: StateStoreOptions = {}): Promise<Space> {
  const folder = mkdtempSync(join(tmpdir(), "devserver-bench-"));
  const server = await startDevServer({ port: 0, test: true, stateFile: join(folder, "state.json"), stateStore });
  await call(server, "PATCH", "/__control/settings", null, { chat_frame_delay_ms: 0 });
  const login = await call(server, "POST", "/v1/auth/login", null, {
    email: "demo@korvane.local",
    password: "demo-password",
  });
  const token = login.tokens.access_token;
  const socket = new WebSocket(`${server.url.replace("http:", "ws:")}/v1/chat-stream`);
  const opened: Space = { server, folder, token, socket, waiting: [] };
  socket.on("message", (data) => {
    const frame = JSON.parse(data.toString()) as Record<string, unknown>;
    opened.waiting = opened.waiting.filter((wanted) => !wanted(frame));
  });
  await new Promise((resolve) => socket.once("open", resolve));
  await frame(opened, { type: "authenticate", request_id: "auth", access_token: token }, (f) => f.type === "ack");
  return opened;
}

function frame(
  at: Space,
  sent: Record<string, unknown>,
  until: (frame: Record<string, unknown>) => boolean,
): Promise<Record<string, unknown>> {
  return new Promise((resolve) => {
    at.waiting.push((got) => {
      if (!until(got)) return false;
      resolve(got);
      return true;
    });
    at.socket.send(JSON.stringify(sent));
  });
}

let keys = 0;

/** One turn to its end, in `conversation` or a new one; returns its conversation. */
async function turn(at: Space, conversation: string | null, steps?: unknown[]): Promise<string> {
  if (steps)
    await call(at.server, "POST", "/__control/chat-script", null, { steps, frameDelayMs: 0, stepsPerTick: 1000 });
  const key = `bench-${++keys}`;
  const message = "How is the roadmap?";
  const sent =
    conversation === null
      ? { type: "start_turn", request_id: key, idempotency_key: key, message, conversation: {} }
      : { type: "append_turn", request_id: key, idempotency_key: key, conversation_id: conversation, message };
  let turnId = "";
  const ack = frame(at, sent, (f) => f.type === "ack" && f.request_id === key);
  const done = new Promise<void>((resolve) =>
    at.waiting.push((f) => {
      if (f.event_type !== "done" || f.turn_id !== turnId) return false;
      resolve();
      return true;
    }),
  );
  const acked = await ack;
  turnId = acked.turn_id as string;
  await done;
  return acked.conversation_id as string;
}

const journalSize = (at: Space) => statSync(join(at.folder, "state.json.journal")).size;
const stateSize = (at: Space) =>
  encodeState(at.server.app.state, { put: () => "", get: () => Buffer.alloc(0) }, 0).length;
const mb = (bytes: number) => `${(bytes / 1e6).toFixed(2)} MB`;

async function close(at: Space) {
  at.socket.close();
  await at.server.close();
  rmSync(at.folder, { recursive: true, force: true });
}

// 60 short turns in one conversation.
{
  const at = await space({ compactAfterBytes: Number.MAX_SAFE_INTEGER });
  let conversation: string | null = null;
  const sizes = [{ journal: journalSize(at), state: stateSize(at) }];
  for (let half = 0; half < 2; half += 1) {
    for (let index = 0; index < 30; index += 1) conversation = await turn(at, conversation);
    sizes.push({ journal: journalSize(at), state: stateSize(at) });
  }
  const [a, b, c] = sizes as [(typeof sizes)[0], (typeof sizes)[0], (typeof sizes)[0]];
  console.log("60 short turns in one conversation:");
  console.log(
    `  journal: first 30 ${mb(b.journal - a.journal)}, next 30 ${mb(c.journal - b.journal)} (${((c.journal - b.journal) / (b.journal - a.journal)).toFixed(2)}x)`,
  );
  console.log(
    `  state: first 30 ${mb(b.state - a.state)}, next 30 ${mb(c.state - b.state)} (${((c.state - b.state) / (b.state - a.state)).toFixed(2)}x)`,
  );
  await close(at);
}

// One turn in a 50,000-message conversation, and a 100,000-delta answer.
{
  const at = await space({ compactAfterBytes: Number.MAX_SAFE_INTEGER });
  const long = (await call(at.server, "POST", "/__control/conversations", null, { messageCount: 50_000 })).id;
  let before = journalSize(at);
  await turn(at, null);
  const floor = journalSize(at) - before;
  before = journalSize(at);
  const started = performance.now();
  await turn(at, long);
  const ms = performance.now() - started;
  const cost = journalSize(at) - before;
  console.log(
    `one turn: ${(floor / 1e3).toFixed(1)} kB of journal in a new conversation, ${(cost / 1e3).toFixed(1)} kB in the 50,000-message one (${(cost / floor).toFixed(2)}x), ${ms.toFixed(0)} ms`,
  );
  const deltas = Array.from({ length: 100_000 }, (_, index) => ({
    event_type: "answer_delta",
    payload: { delta: `w${index % 1000} ` },
  }));
  const text = deltas.reduce((sum, step) => sum + step.payload.delta.length, 0);
  const state = stateSize(at);
  await turn(at, null, [...deltas, { event_type: "done", payload: {} }]);
  const added = stateSize(at) - state;
  console.log(
    `a 100,000-delta answer of ${mb(text)}: the state grows by ${mb(added)} (${(added / text).toFixed(2)}x its text)`,
  );
  await close(at);
}

/** The slowest of a run of health answers, asked one after another while `busy` runs beside them. */
async function slowest(at: Space, busy: () => Promise<void>, seconds: number): Promise<number> {
  let worst = 0;
  let running = true;
  const load = (async () => {
    while (running) await busy();
  })();
  const end = performance.now() + seconds * 1000;
  while (performance.now() < end) {
    const started = performance.now();
    await call(at.server, "GET", "/v1/health", null);
    worst = Math.max(worst, performance.now() - started);
  }
  running = false;
  await load;
  return worst;
}

// The large workspace: a 50,000-message conversation and a folder of 12,418 documents.
for (const [name, compactAfterBytes] of [
  ["no compaction (the floor)", Number.MAX_SAFE_INTEGER],
  ["a compaction after every change", 1],
] as const) {
  const at = await space({ compactAfterBytes });
  await call(at.server, "POST", "/__control/conversations", null, { messageCount: 50_000 });
  await call(at.server, "POST", "/__control/knowledge-folder", null, { path: "workspace/big", fileCount: 12_418 });
  let index = 0;
  const worst = await slowest(
    at,
    async () => void (await call(at.server, "POST", "/v1/chat-projects", at.token, { name: `Bench ${++index}` })),
    10,
  );
  console.log(
    `large workspace (${mb(stateSize(at))} of state), ${name}: slowest health answer ${worst.toFixed(0)} ms over 10 s of changes`,
  );
  await close(at);
}
