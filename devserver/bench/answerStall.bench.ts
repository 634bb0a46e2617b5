// How long other requests wait while one chat answer runs on the fake server, which has one thread: the slowest
// health answer asked one after another while the answer runs, each case beside the floor, a short answer in a
// new conversation, in turns:
//   node_modules/.bin/tsx devserver/bench/answerStall.bench.ts [rounds]
// - one answer in a 50,000-message conversation, whose done frame carries the whole conversation (22.6 MB);
// - an answer of 100,000 deltas, sent 1,000 a tick.
// The server runs apart, as the run command starts it (its own process, a state file), so that the bench's own
// reading of a large frame is not counted as the server's.

import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import WebSocket from "ws";
import type { DevServer } from "../src/server.js";
import { call } from "./call.js";

const rounds = Number(process.argv[2] ?? 3);

const folder = mkdtempSync(join(tmpdir(), "devserver-bench-"));
const child = spawn(
  process.execPath,
  [
    "--import",
    "tsx",
    fileURLToPath(new URL("../src/main.ts", import.meta.url)),
    "--port",
    "0",
    "--test",
    "--state-file",
    join(folder, "state.json"),
  ],
  { stdio: ["ignore", "pipe", "inherit"] },
);
const listening = (await createInterface({ input: child.stdout })[Symbol.asyncIterator]().next()).value as string;
const server = { url: listening.split(" ").at(-1)! } as DevServer;

await call(server, "PATCH", "/__control/settings", null, { chat_frame_delay_ms: 0 });
const login = await call(server, "POST", "/v1/auth/login", null, {
  email: "demo@korvane.local",
  password: "demo-password",
});
const token = login.tokens.access_token;
const long = (await call(server, "POST", "/__control/conversations", null, { messageCount: 50_000 })).id;

const socket = new WebSocket(`${server.url.replace("http:", "ws:")}/v1/chat-stream`);
let waiting: ((frame: Buffer) => boolean) | null = null;
socket.on("message", (data: Buffer) => {
  if (waiting?.(data)) waiting = null;
});
await new Promise((resolve) => socket.once("open", resolve));
function until(wanted: (frame: Buffer) => boolean): Promise<void> {
  return new Promise((resolve) => {
    waiting = (frame) => wanted(frame) && (resolve(), true);
  });
}
const authenticated = until((frame) => frame.includes('"type":"ack"'));
socket.send(JSON.stringify({ type: "authenticate", request_id: "auth", access_token: token }));
await authenticated;

const deltas = Array.from({ length: 100_000 }, (_, index) => ({
  event_type: "answer_delta",
  payload: { delta: `w${index % 1000} ` },
}));
const longAnswer = { steps: [...deltas, { event_type: "done", payload: {} }], frameDelayMs: 0, stepsPerTick: 1000 };

let keys = 0;

/** The slowest health answer while one answer runs, in `conversation` or a new one, as `script` says. */
async function slowestDuring(conversation: string | null, script: unknown): Promise<number> {
  if (script) await call(server, "POST", "/__control/chat-script", null, script);
  const key = `bench-${++keys}`;
  const message = "How is the roadmap?";
  // Found in the text: the bench reads no large frame, whose parsing would hold its own requests.
  const done = until((frame) => frame.includes('"event_type":"done"'));
  socket.send(
    JSON.stringify(
      conversation === null
        ? { type: "start_turn", request_id: key, idempotency_key: key, message, conversation: {} }
        : { type: "append_turn", request_id: key, idempotency_key: key, conversation_id: conversation, message },
    ),
  );
  let ended = false;
  void done.then(() => (ended = true));
  let worst = 0;
  while (!ended) {
    const started = performance.now();
    await call(server, "GET", "/v1/health", null);
    worst = Math.max(worst, performance.now() - started);
  }
  return worst;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const cases = [
  ["one answer in the 50,000-message conversation", () => slowestDuring(long, null)],
  ["an answer of 100,000 deltas", () => slowestDuring(null, longAnswer)],
] as const;
const floors: number[] = [];
const figures: number[][] = cases.map(() => []);
for (let round = 0; round < rounds; round += 1) {
  floors.push(await slowestDuring(null, null));
  for (const [index, [, run]] of cases.entries()) figures[index]!.push(await run());
}
const floor = median(floors);
console.log(`slowest health answer during a short answer in a new conversation (the floor): ${floor.toFixed(0)} ms`);
for (const [index, [name]] of cases.entries()) {
  const worst = median(figures[index]!);
  console.log(`  during ${name}: ${worst.toFixed(0)} ms (${(worst / floor).toFixed(1)}x)`);
}
console.log(`(median of ${rounds} rounds)`);

socket.close();
child.kill("SIGINT");
await new Promise((resolve) => child.once("exit", resolve));
rmSync(folder, { recursive: true, force: true });
