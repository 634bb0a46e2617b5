// The whole workspace as plain JSON and back. Every data field of DevState has
// a codec here (the type below makes a new field fail to compile until it has
// one); maps are kept as entry lists, and bytes go to a blob store that
// gives each its id (so a large upload is not written again with every
// change). Turns that were
// running when the snapshot was taken come back interrupted: their timers are
// gone, so a client recovers them as it would after a server restart.

import { DevState, type FileDrop, type KnowledgeEventRecord, type KnowledgeNode, type Turn } from "../state.js";

/** Bumped whenever the shape below changes; a file of another version is not read. */
export const SNAPSHOT_VERSION = 1;
const FORMAT = "korvane-devserver-state";

type DataKey = { [K in keyof DevState]: DevState[K] extends (...args: never[]) => unknown ? never : K }[keyof DevState];
/** Fields that belong to a running server: sockets following conversations and the change hook. */
type Transient = "chatSubscribers" | "onChange";

interface Codec<T> {
  save(value: T): unknown;
  /** Puts the saved value into a fresh state; throws on a value it cannot read. */
  load(state: DevState, raw: unknown): void;
}

/** Where the bytes of files and uploads are kept apart from the snapshot text. */
export interface BlobStore {
  /** The id under which `bytes` can be read back. */
  put(bytes: Buffer): string;
  /** Throws when there is no blob of that id. */
  get(id: string): Buffer;
}

class UnreadableSnapshot extends Error {}

function fail(what: string): never {
  throw new UnreadableSnapshot(what);
}

function record(raw: unknown, what: string): Record<string, unknown> {
  if (typeof raw !== "object" || raw === null || Array.isArray(raw)) fail(`${what} is not an object`);
  return raw as Record<string, unknown>;
}

function list(raw: unknown, what: string): unknown[] {
  if (!Array.isArray(raw)) fail(`${what} is not a list`);
  return raw;
}

function blob(blobs: BlobStore, raw: unknown, what: string): Buffer {
  if (typeof raw !== "string") fail(`${what} is not a blob id`);
  try {
    return blobs.get(raw);
  } catch (error) {
    fail(`${what} cannot be read (${(error as Error).message})`);
  }
}

type MapKey = { [K in DataKey]: DevState[K] extends Map<string, unknown> ? K : never }[DataKey];

/** A map field kept as [key, value] pairs, each value through `save` and `load`. */
function mapOf<K extends MapKey, V = DevState[K] extends Map<string, infer Value> ? Value : never>(
  key: K,
  value: { save(item: V): unknown; load(raw: unknown): V } = { save: (item) => item, load: (raw) => raw as V },
): Codec<DevState[K]> {
  return {
    save: (map) => [...(map as Map<string, V>)].map(([id, item]) => [id, value.save(item)]),
    load: (state, raw) => {
      const target = state[key] as Map<string, V>;
      for (const entry of list(raw, key)) {
        const [id, item] = list(entry, `an entry of ${key}`);
        if (typeof id !== "string") fail(`a key of ${key} is not text`);
        target.set(id, value.load(item));
      }
    },
  };
}

/** A plain JSON field, replaced whole. */
function plain<K extends DataKey>(key: K, check: (raw: unknown) => void = () => {}): Codec<DevState[K]> {
  return {
    save: (value) => value,
    load: (state, raw) => {
      check(raw);
      (state as unknown as Record<string, unknown>)[key] = raw;
    },
  };
}

function knowledgeNode(blobs: BlobStore) {
  return {
    save: (node: KnowledgeNode) => (node.kind === "file_asset" ? { ...node, bytes: blobs.put(node.bytes) } : node),
    load: (raw: unknown): KnowledgeNode => {
      const node = record(raw, "a knowledge node");
      return (
        node.kind === "file_asset" ? { ...node, bytes: blob(blobs, node.bytes, "a file's bytes") } : node
      ) as KnowledgeNode;
    },
  };
}

function fileDrop(blobs: BlobStore) {
  return {
    save: (drop: FileDrop) => ({
      ...drop,
      files: drop.files.map((file) => ({ ...file, bytes: blobs.put(file.bytes) })),
    }),
    load: (raw: unknown): FileDrop => {
      const drop = record(raw, "a file drop");
      const files = list(drop.files, "a file drop's files").map((file) => {
        const fields = record(file, "a dropped file");
        return { ...fields, bytes: blob(blobs, fields.bytes, "a dropped file's bytes") };
      });
      return { ...drop, files } as FileDrop;
    },
  };
}

const turn = {
  save: (item: Turn) => ({
    ...item,
    timer: null,
    recoveryKeys: [...item.recoveryKeys],
    steerKeys: [...item.steerKeys],
    run: { ...item.run, pauses: [...item.run.pauses] },
  }),
  load: (raw: unknown): Turn => {
    const fields = record(raw, "a turn");
    const run = record(fields.run, "a turn's run");
    return {
      ...fields,
      status: fields.status === "running" ? "interrupted" : fields.status,
      timer: null,
      recoveryKeys: new Map(list(fields.recoveryKeys, "a turn's recovery keys") as [string, unknown][]),
      steerKeys: new Set(list(fields.steerKeys, "a turn's steer keys") as string[]),
      run: { ...run, paused: false, pauses: new Set(list(run.pauses, "a turn's pauses") as number[]) },
    } as Turn;
  },
};

type Codecs = { [K in Exclude<DataKey, Transient>]: Codec<DevState[K]> };

const codecs = (blobs: BlobStore): Codecs => ({
  clock: { save: (clock) => clock.offset, load: () => {} },
  ids: {
    save: (ids) => ids.entries(),
    load: (state, raw) => state.ids.restore(list(raw, "ids") as [string, number][]),
  },
  settings: plain("settings", (raw) => record(raw, "settings")),
  users: mapOf("users"),
  accessTokens: mapOf("accessTokens"),
  refreshTokens: mapOf("refreshTokens"),
  invites: mapOf("invites"),
  emailSetup: plain("emailSetup", (raw) => record(raw, "emailSetup")),
  sentPasswordResets: {
    save: (sent) => sent,
    load: (state, raw) => {
      state.sentPasswordResets.push(...(list(raw, "sentPasswordResets") as DevState["sentPasswordResets"]));
    },
  },
  projects: mapOf("projects"),
  conversations: mapOf("conversations"),
  turns: mapOf("turns", turn),
  turnKeys: mapOf("turnKeys"),
  uploads: mapOf("uploads"),
  agentRuns: mapOf("agentRuns"),
  knowledge: mapOf("knowledge", knowledgeNode(blobs)),
  folders: mapOf("folders"),
  fileDrops: mapOf("fileDrops", fileDrop(blobs)),
  fileDropKeys: mapOf("fileDropKeys"),
  pins: mapOf("pins"),
  knowledgeLog: {
    save: (log) => ({ lastId: log.latestId, events: log.retained }),
    load: (state, raw) => {
      const fields = record(raw, "knowledgeLog");
      if (typeof fields.lastId !== "number") fail("knowledgeLog.lastId is not a number");
      state.knowledgeLog.restore(list(fields.events, "knowledgeLog.events") as KnowledgeEventRecord[], fields.lastId);
    },
  },
  userIntegrations: mapOf("userIntegrations"),
  workspaceNotion: plain("workspaceNotion"),
  slack: plain("slack"),
  mcpConnections: mapOf("mcpConnections"),
  oauthFlows: mapOf("oauthFlows"),
});

/** The state as one JSON text. */
export function encodeState(state: DevState, blobs: BlobStore): string {
  const fields: Record<string, unknown> = {};
  for (const [key, codec] of Object.entries(codecs(blobs))) {
    fields[key] = (codec as Codec<unknown>).save(state[key as keyof Codecs]);
  }
  return JSON.stringify({ format: FORMAT, version: SNAPSHOT_VERSION, state: fields });
}

/** The state a text of encodeState holds; throws with what is wrong when it holds none. */
export function decodeState(text: string, blobs: BlobStore): DevState {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    fail(`not JSON (${(error as Error).message})`);
  }
  const top = record(parsed, "the file");
  if (top.format !== FORMAT) fail("not a devserver state file");
  if (top.version !== SNAPSHOT_VERSION) fail(`format version ${String(top.version)}, not ${SNAPSHOT_VERSION}`);
  const fields = record(top.state, "the state");
  if (typeof fields.clock !== "number") fail("clock is not a number");
  const state = new DevState(fields.clock);
  for (const [key, codec] of Object.entries(codecs(blobs))) {
    if (!(key in fields)) fail(`${key} is missing`);
    (codec as Codec<unknown>).load(state, fields[key]);
  }
  return state;
}
