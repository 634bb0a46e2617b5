// What one change costs the fake server with a state file, in the demo workspace (the floor) and in a large one
// (a 50,000-message conversation and a folder of 12,418 documents), run in turns beside each other:
//   node_modules/.bin/tsx devserver/bench/changeCost.bench.ts [changes per round] [rounds]
// Each change is answered only once it is on disk, so the figures include the sync. Also shown: what a whole
// snapshot of each workspace costs (taken in once the journal has grown as large, spread over those changes),
// and what opening the large conversation costs with its records tracked for the file and without.

import { createHash } from "node:crypto";
import { closeSync, fsyncSync, mkdtempSync, openSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { encodeState } from "../src/persistence/snapshot.js";
import { startDevServer, type DevServer } from "../src/server.js";
import { call } from "./call.js";

const changesPerRound = Number(process.argv[2] ?? 100);
const rounds = Number(process.argv[3] ?? 5);

interface Workspace {
  name: string;
  server: DevServer;
  folder: string;
  token: string;
  conversation: string | null;
  revision: number;
}

async function workspace(name: string, large: boolean, stateFile: boolean): Promise<Workspace> {
  const folder = mkdtempSync(join(tmpdir(), "devserver-bench-"));
  // The journal is not taken in while measuring, so each change is a change alone; its share of a compaction is reported apart.
  const server = await startDevServer({
    port: 0,
    test: true,
    stateFile: stateFile ? join(folder, "state.json") : undefined,
    stateStore: { compactAfterBytes: Number.MAX_SAFE_INTEGER },
  });
  let conversation: string | null = null;
  if (large) {
    conversation = (await call(server, "POST", "/__control/conversations", null, { messageCount: 50_000 })).id;
    await call(server, "POST", "/__control/knowledge-folder", null, { path: "workspace/big", fileCount: 12_418 });
  }
  const login = await call(server, "POST", "/v1/auth/login", null, {
    email: "demo@korvane.local",
    password: "demo-password",
  });
  const token = login.tokens.access_token;
  const document = await call(server, "GET", "/v1/knowledge/documents/workspace/Welcome.md", token);
  return { name, server, folder, token, conversation, revision: document.revision };
}

/** Milliseconds per change over one round: a project made and a document edited, in turn. */
async function round(space: Workspace): Promise<number> {
  const started = performance.now();
  for (let index = 0; index < changesPerRound; index += 1) {
    if (index % 2 === 0) {
      await call(space.server, "POST", "/v1/chat-projects", space.token, { name: `Bench ${index}` });
    } else {
      const saved = await call(
        space.server,
        "PUT",
        "/v1/knowledge/documents/workspace/Welcome.md/update",
        space.token,
        {
          content: `# Welcome ${index}\n`,
          revision: space.revision,
        },
      );
      space.revision = saved.revision;
    }
  }
  return (performance.now() - started) / changesPerRound;
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

/** Milliseconds of one whole snapshot of the workspace as it is now (encoded, written and synced), and its size. */
function snapshot(space: Workspace): { ms: number; bytes: number } {
  const blobs = {
    put: (bytes: Buffer) => createHash("sha256").update(bytes).digest("hex"),
    get: () => Buffer.alloc(0),
  };
  const target = join(space.folder, "snapshot-bench.json");
  const started = performance.now();
  const text = encodeState(space.server.app.state, blobs, 0);
  const fd = openSync(target, "w");
  writeFileSync(fd, text);
  fsyncSync(fd);
  closeSync(fd);
  return { ms: performance.now() - started, bytes: statSync(target).size };
}

async function openConversation(space: Workspace): Promise<number> {
  const started = performance.now();
  await call(space.server, "GET", `/v1/chat-conversations/${space.conversation}`, space.token);
  return performance.now() - started;
}

const small = await workspace("demo workspace", false, true);
const large = await workspace("large workspace", true, true);
const untracked = await workspace("large workspace, no state file", true, false);
const timings = new Map<Workspace, number[]>([
  [small, []],
  [large, []],
]);
for (let run = 0; run < rounds; run += 1) {
  for (const space of run % 2 === 0 ? [small, large] : [large, small]) timings.get(space)!.push(await round(space));
}
const floor = median(timings.get(small)!);
const measured = median(timings.get(large)!);
console.log(`${changesPerRound} changes per round, ${rounds} rounds alternated; median ms per change:`);
console.log(
  `  ${small.name}: ${floor.toFixed(2)} ms (rounds: ${timings
    .get(small)!
    .map((t) => t.toFixed(2))
    .join(", ")})`,
);
console.log(
  `  ${large.name}: ${measured.toFixed(2)} ms (rounds: ${timings
    .get(large)!
    .map((t) => t.toFixed(2))
    .join(", ")})`,
);
console.log(`  ratio to the floor: ${(measured / floor).toFixed(2)}x`);
for (const space of [small, large]) {
  const whole = snapshot(space);
  console.log(
    `  whole snapshot of the ${space.name}: ${whole.ms.toFixed(0)} ms for ${(whole.bytes / 1e6).toFixed(1)} MB (taken in after as many journal bytes)`,
  );
}
const opens = { tracked: [] as number[], untracked: [] as number[] };
for (let run = 0; run < rounds; run += 1) {
  opens.tracked.push(await openConversation(large));
  opens.untracked.push(await openConversation(untracked));
}
console.log(
  `  opening the 50,000-message conversation: ${median(opens.tracked).toFixed(0)} ms tracked, ${median(opens.untracked).toFixed(0)} ms without a state file (${(median(opens.tracked) / median(opens.untracked)).toFixed(2)}x)`,
);
for (const space of [small, large, untracked]) {
  await space.server.close();
  rmSync(space.folder, { recursive: true, force: true });
}
