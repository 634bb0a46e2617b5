// What the journal holds after a change made in any of the ways domain code changes the state: read back, the
// file gives the state the server holds. Each case is a list of steps with a save after each.
import { createHash } from "node:crypto";
import { mkdtemp, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, expect, it } from "vitest";
import { encodeState } from "../src/persistence/snapshot.js";
import { readStateFile, StateStore } from "../src/persistence/stateFile.js";
import { createSeedSecrets, seededState } from "../src/seed.js";
import type { DevState, KnowledgeNode, Message, Turn } from "../src/state.js";

let folder = "";
let store: StateStore | null = null;

beforeEach(async () => {
  folder = await mkdtemp(join(tmpdir(), "devserver-journal-"));
});

afterEach(async () => {
  store?.close();
  store = null;
  await rm(folder, { recursive: true, force: true });
});

function stateText(state: DevState): string {
  const blobs = {
    put: (bytes: Buffer) => createHash("sha256").update(bytes).digest("hex"),
    get: () => Buffer.alloc(0),
  };
  return encodeState(state, blobs, 0);
}

const messages = (state: DevState) => state.conversations.get("conv_welcome")!.messages;
type DocumentNode = Extract<KnowledgeNode, { kind: "document" }>;
const welcome = (state: DevState) => state.knowledge.get("workspace/Welcome.md") as DocumentNode;
let held: Message | null = null;

type Step = (state: DevState) => void;

it.each<[string, Step[]]>([
  [
    "a record written, another put, then the first removed and put again: it comes last, as in the map",
    [
      (state) => {
        const first = state.projects.keys().next().value!;
        const project = state.projects.get(first)!;
        state.projects.set(first, { ...project, name: "Written" });
        state.projects.set("p_new", { ...project, id: "p_new" });
        state.projects.delete(first);
        state.projects.set(first, { ...project, name: "Moved" });
      },
    ],
  ],
  [
    "a record put and removed between two saves",
    [(state) => state.projects.set("p_gone", {} as never), (state) => state.projects.delete("p_gone")],
  ],
  [
    "a record put and removed within one save",
    [
      (state) => {
        state.projects.set("p_brief", {} as never);
        state.projects.delete("p_brief");
      },
    ],
  ],
  [
    "a record written through what was handed out before its list shifted",
    [
      (state) => {
        held = messages(state)[0]!;
        messages(state).unshift({ ...held, id: "msg_first", content: "Put before" });
      },
      () => void (held!.content = "Written after the shift"),
    ],
  ],
  [
    "a record held from one save to the next, then written",
    [(state) => (held = messages(state)[0]!), () => void (held!.feedback = "up")],
  ],
  [
    "a list shortened and a field deleted",
    [
      (state) => {
        messages(state).length = 1;
        delete (messages(state)[0] as Partial<Message>).citations;
      },
    ],
  ],
  [
    "a map inside a record",
    [
      (state) => {
        const run = { pauses: new Set(), paused: false };
        const turn = { id: "turn_x", timer: null, recoveryKeys: new Map(), steerKeys: new Set(), run };
        state.turns.set("turn_x", turn as unknown as Turn);
      },
      (state) => {
        state.turns.get("turn_x")!.recoveryKeys.set("key", { status: "recovered" });
        state.turns.get("turn_x")!.run.pauses.add(3);
      },
    ],
  ],
  [
    "a value that holds records handed out by the map",
    [(state) => (state.conversations.get("conv_welcome")!.messages = [...messages(state)].reverse())],
  ],
  [
    "a long text that grows, is replaced by one that begins with it, and grows again",
    [
      (state) => (welcome(state).content = "x".repeat(2000)),
      (state) => (welcome(state).content += "gained"),
      (state) =>
        state.knowledge.set("workspace/Welcome.md", { ...welcome(state), content: `${welcome(state).content}!` }),
      (state) => (welcome(state).content += "again"),
      (state) => (state.knowledge.get("workspace/Welcome.md")!.key = "kept"),
      (state) => (welcome(state).content += "more"),
    ],
  ],
  [
    "fields of the state itself, and the knowledge log",
    [
      (state) => {
        state.settings = { ...state.settings, heartbeat_ms: 5 };
        state.ids.next("bench");
        state.clock.advance(1000);
        state.knowledgeLog.append({
          event_type: "x",
          action: "x",
          path: "p",
          parent_path: null,
          payload: {},
          created_at: "",
          audience: null,
        });
      },
    ],
  ],
])("%s", async (_name, steps) => {
  const path = join(folder, "state.json");
  const opened = StateStore.open(path, { compactAfterBytes: Number.MAX_SAFE_INTEGER });
  store = opened.store;
  const state = store.attach(seededState(await createSeedSecrets()));
  for (const step of steps) {
    step(state);
    store.flush();
  }
  expect(stateText(readStateFile(path)!)).toBe(stateText(state));
});

it("journals what a streamed text gained, not the whole text again with each delta", async () => {
  const path = join(folder, "state.json");
  store = StateStore.open(path, { compactAfterBytes: Number.MAX_SAFE_INTEGER }).store;
  const state = store.attach(seededState(await createSeedSecrets()));
  for (let delta = 0; delta < 200; delta += 1) {
    welcome(state).content += `${"y".repeat(99)}\n`;
    store.flush();
  }
  expect(stateText(readStateFile(path)!)).toBe(stateText(state));
  // 20,000 characters streamed; written whole each time they would be two million.
  expect((await stat(`${path}.journal`)).size).toBeLessThan(100_000);
});
