// The whole workspace as plain JSON and back, and the changes of the journal
// applied to it. Every data field of DevState has a codec here (the type below
// makes a new field fail to compile until it has one). Records are saved by
// one generic rule (savedValue), so a part of a record saved alone has the
// same form as inside the whole; maps are kept as entry lists, and bytes go to
// a blob store that gives each its id (so a large upload is not written again
// with every change).

import {
  DevState,
  KnowledgeLog,
  type FileDrop,
  type KnowledgeEventRecord,
  type KnowledgeNode,
  type Turn,
} from "../state.js";

/**
 * Bumped whenever the shape below changes. Version 1 (no journal yet) is read as version 2 with nothing
 * journaled after it; any other version is not read.
 */
export const SNAPSHOT_VERSION = 2;
const READABLE_VERSIONS = new Set([1, SNAPSHOT_VERSION]);
const FORMAT = "korvane-devserver-state";

type DataKey = { [K in keyof DevState]: DevState[K] extends (...args: never[]) => unknown ? never : K }[keyof DevState];
/** Fields that belong to a running server: sockets following conversations, running turns' plans and the change hook. */
type Transient = "chatSubscribers" | "turnPlans" | "onChange";
export type MapKey = Exclude<
  { [K in DataKey]: DevState[K] extends Map<string, unknown> ? K : never }[DataKey],
  Transient
>;
type FieldKey = Exclude<DataKey, Transient | MapKey>;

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

function text(raw: unknown, what: string): string {
  if (typeof raw !== "string") fail(`${what} is not text`);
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

const Timeout = (() => {
  const timer = setTimeout(() => {}, 0);
  clearTimeout(timer);
  return timer.constructor;
})();

/**
 * A value of the state in its saved form, the same whether a whole record or one part of it is saved: bytes
 * become blob ids, maps entry lists, sets lists, and a running timer nothing (it dies with the process).
 */
export function savedValue(value: unknown, blobs: BlobStore): unknown {
  if (typeof value !== "object" || value === null) return value;
  if (Buffer.isBuffer(value)) return blobs.put(value);
  if (value instanceof Timeout) return null;
  if (value instanceof Map) return [...value].map(([key, item]) => [key, savedValue(item, blobs)]);
  if (value instanceof Set) return [...value].map((item) => savedValue(item, blobs));
  if (Array.isArray(value)) return value.map((item) => savedValue(item, blobs));
  const saved: Record<string, unknown> = {};
  for (const [key, item] of Object.entries(value)) {
    if (item !== undefined && typeof item !== "function") saved[key] = savedValue(item, blobs);
  }
  return saved;
}

/** How a map's records come back from their saved form. */
type RecordLoad = (raw: unknown, blobs: BlobStore) => unknown;

const asIs: RecordLoad = (raw) => raw;

const knowledgeNode: RecordLoad = (raw, blobs): KnowledgeNode => {
  const node = record(raw, "a knowledge node");
  return (
    node.kind === "file_asset" ? { ...node, bytes: blob(blobs, node.bytes, "a file's bytes") } : node
  ) as KnowledgeNode;
};

const fileDrop: RecordLoad = (raw, blobs): FileDrop => {
  const drop = record(raw, "a file drop");
  const files = list(drop.files, "a file drop's files").map((file) => {
    const fields = record(file, "a dropped file");
    return { ...fields, bytes: blob(blobs, fields.bytes, "a dropped file's bytes") };
  });
  return { ...drop, files } as FileDrop;
};

// A turn that was running comes back running with no timer; the caller settles it (chatTurns.ts).
const turn: RecordLoad = (raw): Turn => {
  const fields = record(raw, "a turn");
  const run = record(fields.run, "a turn's run");
  return {
    ...fields,
    timer: null,
    recoveryKeys: new Map(list(fields.recoveryKeys, "a turn's recovery keys") as [string, unknown][]),
    steerKeys: new Set(list(fields.steerKeys, "a turn's steer keys") as string[]),
    run: { ...run, paused: false, pauses: new Set(list(run.pauses, "a turn's pauses") as number[]) },
  } as Turn;
};

const mapLoads: { [K in MapKey]: RecordLoad } = {
  users: asIs,
  accessTokens: asIs,
  refreshTokens: asIs,
  invites: asIs,
  projects: asIs,
  conversations: asIs,
  turns: turn,
  turnKeys: asIs,
  uploads: asIs,
  agentRuns: asIs,
  knowledge: knowledgeNode,
  folders: asIs,
  fileDrops: fileDrop,
  fileDropKeys: asIs,
  pins: asIs,
  userIntegrations: asIs,
  mcpConnections: asIs,
  oauthFlows: asIs,
};

export const MAP_KEYS = Object.keys(mapLoads) as MapKey[];

interface FieldCodec<K extends FieldKey> {
  save(value: DevState[K]): unknown;
  /** Puts the saved value into a fresh state; throws on a value it cannot read. */
  load(state: DevState, raw: unknown): void;
}

/** A plain JSON field, replaced whole. */
function plain<K extends FieldKey>(key: K, check: (raw: unknown) => void = () => {}): FieldCodec<K> {
  return {
    save: (value) => value,
    load: (state, raw) => {
      check(raw);
      (state as unknown as Record<string, unknown>)[key] = raw;
    },
  };
}

const fieldCodecs: { [K in FieldKey]: FieldCodec<K> } = {
  clock: { save: (clock) => clock.offset, load: () => {} },
  ids: {
    save: (ids) => ids.entries(),
    load: (state, raw) => state.ids.restore(list(raw, "ids") as [string, number][]),
  },
  settings: plain("settings", (raw) => record(raw, "settings")),
  emailSetup: plain("emailSetup", (raw) => record(raw, "emailSetup")),
  sentPasswordResets: {
    save: (sent) => sent,
    load: (state, raw) => {
      state.sentPasswordResets.push(...(list(raw, "sentPasswordResets") as DevState["sentPasswordResets"]));
    },
  },
  knowledgeLog: {
    save: (log) => ({ lastId: log.latestId, events: log.retained }),
    load: (state, raw) => {
      const fields = record(raw, "knowledgeLog");
      if (typeof fields.lastId !== "number") fail("knowledgeLog.lastId is not a number");
      state.knowledgeLog.restore(list(fields.events, "knowledgeLog.events") as KnowledgeEventRecord[], fields.lastId);
    },
  },
  workspaceNotion: plain("workspaceNotion"),
  slack: plain("slack"),
};

export const FIELD_KEYS = Object.keys(fieldCodecs) as FieldKey[];

/** A field of the state other than a map, in its saved form. */
export function savedField(state: DevState, key: FieldKey, blobs: BlobStore): unknown {
  return savedValue((fieldCodecs[key] as FieldCodec<FieldKey>).save(state[key] as never), blobs);
}

/** The state in its saved form: each map as a Map of saved records, each other field as saved. */
export interface SavedState {
  /** The last journal change the snapshot holds. */
  seq: number;
  maps: Record<MapKey, Map<string, unknown>>;
  fields: Record<FieldKey, unknown>;
}

/**
 * One change of the journal: a record (or a path inside it) put or removed, text appended to a text inside a
 * record (a streamed answer grows by its deltas), a field replaced, or knowledge events appended to the log.
 */
export type Change =
  | ["put", MapKey, string, string[], unknown]
  | ["append", MapKey, string, string[], string]
  | ["del", MapKey, string, string[]]
  | ["field", FieldKey, unknown]
  | ["log", KnowledgeEventRecord[], number];

/** The state as one JSON text, with the journal's last change it holds. */
export function encodeState(state: DevState, blobs: BlobStore, seq: number): string {
  const fields: Record<string, unknown> = {};
  for (const key of MAP_KEYS) {
    const map = state[key] as Map<string, unknown> & { rawEntries?: () => Iterable<[string, unknown]> };
    const entries = map.rawEntries ? [...map.rawEntries()] : [...map];
    fields[key] = entries.map(([id, item]) => [id, savedValue(item, blobs)]);
  }
  for (const key of FIELD_KEYS) fields[key] = savedField(state, key, blobs);
  return JSON.stringify({ format: FORMAT, version: SNAPSHOT_VERSION, seq, state: fields });
}

/** A saved form as one JSON text, the same as encodeState gives for the state it holds. */
export function encodeSaved(saved: SavedState): string {
  const fields: Record<string, unknown> = {};
  for (const key of MAP_KEYS) fields[key] = [...saved.maps[key]];
  for (const key of FIELD_KEYS) fields[key] = saved.fields[key];
  return JSON.stringify({ format: FORMAT, version: SNAPSHOT_VERSION, seq: saved.seq, state: fields });
}

/** The ids of the blobs a saved form names: those of files' and dropped files' bytes. */
export function savedBlobIds(saved: SavedState): string[] {
  const ids: string[] = [];
  for (const node of saved.maps.knowledge.values()) {
    const fields = node as { kind?: unknown; bytes?: unknown };
    if (fields.kind === "file_asset" && typeof fields.bytes === "string") ids.push(fields.bytes);
  }
  for (const drop of saved.maps.fileDrops.values()) {
    for (const file of (drop as { files?: { bytes?: unknown }[] }).files ?? []) {
      if (typeof file.bytes === "string") ids.push(file.bytes);
    }
  }
  return ids;
}

/** The saved form a text of encodeState holds; throws with what is wrong when it holds none. */
export function readSnapshot(input: string): SavedState {
  let parsed: unknown;
  try {
    parsed = JSON.parse(input);
  } catch (error) {
    fail(`not JSON (${(error as Error).message})`);
  }
  const top = record(parsed, "the file");
  if (top.format !== FORMAT) fail("not a devserver state file");
  if (typeof top.version !== "number" || !READABLE_VERSIONS.has(top.version)) {
    fail(`format version ${String(top.version)}, not ${SNAPSHOT_VERSION}`);
  }
  const seq = top.version === 1 ? 0 : top.seq;
  if (typeof seq !== "number") fail("seq is not a number");
  const state = record(top.state, "the state");
  const maps = {} as SavedState["maps"];
  for (const key of MAP_KEYS) {
    if (!(key in state)) fail(`${key} is missing`);
    maps[key] = new Map(
      list(state[key], key).map((entry) => {
        const [id, item] = list(entry, `an entry of ${key}`);
        return [text(id, `a key of ${key}`), item];
      }),
    );
  }
  const fields = {} as SavedState["fields"];
  for (const key of FIELD_KEYS) {
    if (!(key in state)) fail(`${key} is missing`);
    fields[key] = state[key];
  }
  if (typeof fields.clock !== "number") fail("clock is not a number");
  return { seq, maps, fields };
}

/** The object or list at `path` inside `root`. */
function containerAt(root: unknown, path: string[], what: string): Record<string, unknown> {
  let at = root;
  for (const step of [...path, null]) {
    if (typeof at !== "object" || at === null) fail(`${what} names what is not there`);
    if (step !== null) at = (at as Record<string, unknown>)[step];
  }
  return at as Record<string, unknown>;
}

/** Applies one journal change to the saved form. */
export function applyChange(saved: SavedState, raw: unknown): void {
  const change = list(raw, "a change");
  const [kind] = change;
  if (kind === "field") {
    const key = text(change[1], "a field name") as FieldKey;
    if (!FIELD_KEYS.includes(key)) fail(`${key} is no field`);
    saved.fields[key] = change[2];
    return;
  }
  if (kind === "log") {
    const log = record(saved.fields.knowledgeLog, "knowledgeLog");
    const events = [...list(log.events, "knowledgeLog.events"), ...list(change[1], "appended events")];
    if (typeof change[2] !== "number") fail("knowledgeLog.lastId is not a number");
    saved.fields.knowledgeLog = { lastId: change[2], events: events.slice(-KnowledgeLog.RETAINED) };
    return;
  }
  if (kind !== "put" && kind !== "del" && kind !== "append") fail(`${String(kind)} is no change`);
  const key = text(change[1], "a map name") as MapKey;
  const map = saved.maps[key] ?? fail(`${key} is no map`);
  const id = text(change[2], `a key of ${key}`);
  const path = list(change[3], "a change's path").map((step) => text(step, "a path step"));
  const what = `a change to ${key} ${id} at ${path.join(".")}`;
  if (path.length === 0) {
    if (kind === "append") fail(`${what} appends to a record`);
    if (kind === "put") map.set(id, change[4]);
    else map.delete(id);
    return;
  }
  if (!map.has(id)) fail(`${what} names what is not there`);
  const container = containerAt(map.get(id), path.slice(0, -1), what);
  const last = path[path.length - 1]!;
  if (kind === "append") container[last] = text(container[last], what) + text(change[4], what);
  else if (kind === "put") container[last] = change[4];
  else delete container[last];
}

/** The state a saved form holds; throws with what is wrong when it holds none. */
export function restoreState(saved: SavedState, blobs: BlobStore): DevState {
  const state = restoreFields(saved);
  for (const key of MAP_KEYS) {
    const target = state[key] as Map<string, unknown>;
    for (const [id, item] of saved.maps[key]) target.set(id, mapLoads[key](item, blobs));
  }
  return state;
}

function restoreFields(saved: SavedState): DevState {
  const state = new DevState(saved.fields.clock as number);
  for (const key of FIELD_KEYS) (fieldCodecs[key] as FieldCodec<FieldKey>).load(state, saved.fields[key]);
  return state;
}

/** The record `id` of the map `key` as the saved form holds it, undefined when it holds none. */
export function restoreRecord(saved: SavedState, key: MapKey, id: string, blobs: BlobStore): unknown {
  const item = saved.maps[key].get(id);
  return item === undefined ? undefined : mapLoads[key](item, blobs);
}

/** How each field is put back into a running state in place: what holds its objects (a log's listeners) keeps them. */
const fieldPutBacks: { [K in FieldKey]: (state: DevState, from: DevState) => void } = {
  clock: (state, from) => state.clock.advance(from.clock.offset - state.clock.offset),
  ids: (state, from) => state.ids.restore(from.ids.entries()),
  settings: (state, from) => (state.settings = from.settings),
  emailSetup: (state, from) => (state.emailSetup = from.emailSetup),
  sentPasswordResets: (state, from) => state.sentPasswordResets.splice(0, Infinity, ...from.sentPasswordResets),
  knowledgeLog: (state, from) => state.knowledgeLog.restore(from.knowledgeLog.retained, from.knowledgeLog.latestId),
  workspaceNotion: (state, from) => (state.workspaceNotion = from.workspaceNotion),
  slack: (state, from) => (state.slack = from.slack),
};

/** Gives every field of `state` other than a map the value the saved form holds. */
export function putBackFields(state: DevState, saved: SavedState): void {
  const from = restoreFields(saved);
  for (const key of FIELD_KEYS) fieldPutBacks[key](state, from);
}
