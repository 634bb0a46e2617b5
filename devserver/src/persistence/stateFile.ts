// The workspace kept in a file, so that a demo server started again finds what
// its user did, and finds every change it was told had succeeded.
//
// The file is a snapshot; `<file>.journal` holds the changes made since, one
// line each, appended and synced before the server answers (changes.ts finds
// what changed without looking at the rest of the state, so a change costs the
// same in a small workspace and a large one). When the journal has grown as
// large as the snapshot, it is moved aside to `<file>.journal.old` and a fresh
// one begun, and a child process reads the snapshot and the old journal and
// writes a new snapshot to a temporary file, synced; the server renames it
// over the last one and removes the old journal. So the whole workspace is
// never encoded while answers wait. Each line has its number and each snapshot
// the number of the last line it holds, so lines it holds are skipped: a kill
// at any moment leaves the last snapshot whole and the synced lines behind it;
// a line cut short was never answered and is dropped. At the start, and when a
// reset replaces the state, a whole snapshot is written from memory instead.
// A change whose line cannot be written is answered as not saved and taken
// back: the records and fields it touched are put back as the file holds them.
//
// The bytes of files and uploads live in `<file>.blobs/`, one file per content
// hash, written (the same way) before the line or snapshot that names them and
// removed after the first snapshot that no longer does, unless a line since
// names them.

import { spawn, type ChildProcess } from "node:child_process";
import { createHash } from "node:crypto";
import {
  closeSync,
  fsyncSync,
  ftruncateSync,
  mkdirSync,
  openSync,
  readdirSync,
  readFileSync,
  renameSync,
  statSync,
  unlinkSync,
  writeFileSync,
} from "node:fs";
import { basename, dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { DevState, Turn } from "../state.js";
import { ChangeRecorder, TrackedMap, type Touch } from "./changes.js";
import { missing, systemFiles, unlinkIfThere, writeWhole, type FileCalls } from "./files.js";
import { StateLock } from "./lock.js";
import {
  applyChange,
  encodeSaved,
  encodeState,
  FIELD_KEYS,
  MAP_KEYS,
  putBackFields,
  readSnapshot,
  restoreRecord,
  restoreState,
  savedBlobIds,
  savedField,
  savedValue,
  type BlobStore,
  type Change,
  type MapKey,
  type SavedState,
} from "./snapshot.js";

export type Report = (line: string) => void;

/** A change that could not be saved; `cause` is the write's error. */
export class StateNotSaved extends Error {
  /** Whether the disk is full, which the user can mend. */
  get diskFull(): boolean {
    return (this.cause as NodeJS.ErrnoException | undefined)?.code === "ENOSPC";
  }
}

const reportOnStderr: Report = (line) => console.error(line);
const TEMP_PREFIX = ".saving-";
const BLOB_ID = /^[0-9a-f]{64}$/;
/** A text at least this long that grows at its end is journaled as what it gained. */
const APPEND_MIN_CHARS = 1024;
/** The journal is taken into a snapshot once it is larger than this and than the snapshot. */
const MIN_COMPACT_BYTES = 1 << 20;

const COMPACTOR = fileURLToPath(
  new URL(`./compactor${import.meta.url.endsWith(".ts") ? ".ts" : ".js"}`, import.meta.url),
);

function blobFolder(path: string): string {
  return `${path}.blobs`;
}

function journalFile(path: string): string {
  return `${path}.journal`;
}

/** The journal moved aside while a new snapshot takes it in; the lines after go to a fresh journal. */
function oldJournalFile(path: string): string {
  return `${path}.journal.old`;
}

/** Names read back from `folder`, none when it does not exist. */
function namesIn(folder: string): string[] {
  try {
    return readdirSync(folder);
  } catch (error) {
    if (missing(error)) return [];
    throw error;
  }
}

function syncFolder(folder: string): void {
  const fd = openSync(folder, "r");
  try {
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
}

let tempCount = 0;

/** Writes `data` to `target` through a synced temporary file renamed over it; the folder is synced by the caller. */
function replaceFile(target: string, data: string | Buffer): void {
  const temp = join(dirname(target), `${TEMP_PREFIX}${basename(target)}-${process.pid}-${++tempCount}`);
  try {
    const fd = openSync(temp, "w", 0o600);
    try {
      writeFileSync(fd, data);
      fsyncSync(fd);
    } finally {
      closeSync(fd);
    }
    renameSync(temp, target);
  } catch (error) {
    try {
      unlinkSync(temp);
    } catch {
      // Already gone, or never made.
    }
    throw error;
  }
}

function readBlobs(path: string): BlobStore {
  return {
    put: () => {
      throw new Error("loading writes no blob");
    },
    get: (id) => {
      if (!BLOB_ID.test(id)) throw new Error(`${id} is no blob id`);
      return readFileSync(join(blobFolder(path), id));
    },
  };
}

/**
 * The whole lines of the journal `file` after change `after` (the snapshot's last, or the journal's before it),
 * and how many of its bytes they end at.
 */
function readJournal(file: string, after: number): { changes: unknown[][]; seq: number; bytes: number } {
  let data: Buffer;
  try {
    data = readFileSync(file);
  } catch (error) {
    if (missing(error)) return { changes: [], seq: after, bytes: 0 };
    throw error;
  }
  const changes: unknown[][] = [];
  let seq = after;
  let start = 0;
  for (let end = data.indexOf(10); end !== -1; start = end + 1, end = data.indexOf(10, start)) {
    const line = data.subarray(start, end).toString("utf8");
    let entry: { seq?: unknown; changes?: unknown };
    try {
      entry = JSON.parse(line) as typeof entry;
    } catch {
      throw new Error(`line ${changes.length + 1} of the journal is not JSON`);
    }
    if (typeof entry.seq !== "number" || !Array.isArray(entry.changes)) {
      throw new Error(`line ${changes.length + 1} of the journal is no change`);
    }
    if (entry.seq <= after) continue;
    if (entry.seq !== seq + 1) throw new Error(`the journal skips from change ${seq} to ${entry.seq}`);
    seq = entry.seq;
    changes.push(entry.changes as unknown[]);
  }
  // What follows the last line break is a write cut short: never synced, so never answered.
  return { changes, seq, bytes: start };
}

/**
 * The saved form of the snapshot at `path` with the journals' changes applied (the old journal's alone when
 * `oldOnly`), null when there is none.
 */
function loadSaved(path: string, oldOnly = false): { saved: SavedState; journalBytes: number } | null {
  let snapshot: string;
  try {
    snapshot = readFileSync(path, "utf8");
  } catch (error) {
    if (missing(error)) return null;
    throw error;
  }
  const saved: SavedState = readSnapshot(snapshot);
  // Written before the current journal was begun, the old one was synced whole: no line of it was cut short.
  const old = readJournal(oldJournalFile(path), saved.seq);
  const journal = oldOnly ? { changes: [], seq: old.seq, bytes: 0 } : readJournal(journalFile(path), old.seq);
  for (const changes of [...old.changes, ...journal.changes]) for (const change of changes) applyChange(saved, change);
  saved.seq = journal.seq;
  return { saved, journalBytes: journal.bytes };
}

function load(path: string): { state: DevState; seq: number; journalBytes: number } | null {
  const loaded = loadSaved(path);
  if (!loaded) return null;
  return {
    state: restoreState(loaded.saved, readBlobs(path)),
    seq: loaded.saved.seq,
    journalBytes: loaded.journalBytes,
  };
}

/**
 * Writes the snapshot at `path` with the old journal taken in to the file `temp`, synced; returns the blob ids
 * it names. Run apart from the server (compactor.ts), which renames it into place.
 */
export function writeCompacted(path: string, temp: string, files: FileCalls = systemFiles): string[] {
  const loaded = loadSaved(path, true)!;
  const fd = openSync(temp, "wx", 0o600);
  try {
    writeWhole(files, fd, encodeSaved(loaded.saved));
    // Renamed over the last snapshot, after which the old journal goes: it must be on disk before.
    files.fsync(fd);
  } finally {
    closeSync(fd);
  }
  return savedBlobIds(loaded.saved);
}

/** Moves an unreadable state (snapshot, journal and blobs) aside; returns where the snapshot went. */
function setAside(path: string, reason: string): string {
  const aside = `${path}.corrupt-${new Date().toISOString().replace(/[:.]/g, "-")}`;
  try {
    for (const [from, to] of [
      [path, aside],
      [journalFile(path), journalFile(aside)],
      [oldJournalFile(path), oldJournalFile(aside)],
      [blobFolder(path), blobFolder(aside)],
    ] as const) {
      try {
        renameSync(from, to);
      } catch (error) {
        if (!missing(error)) throw error;
      }
    }
  } catch (error) {
    // Starting afresh would overwrite it at the first save.
    throw new Error(`cannot read the saved state ${path} (${reason}) nor move it aside (${(error as Error).message})`, {
      cause: error,
    });
  }
  return aside;
}

export interface StateStoreOptions {
  report?: Report;
  /** The journal is taken into a snapshot once it is larger than this; by default, than 1 MiB and than the snapshot. */
  compactAfterBytes?: number;
  /**
   * Called inside each write, for tests that kill the process there: "journal" once a change's blobs are
   * written and before its line is, "snapshot" once a new snapshot has replaced the last and before the
   * journal is emptied.
   */
  duringWrite?: (stage: "journal" | "snapshot") => void;
  /** The journal's writes and syncs; for tests that make them come back short. */
  files?: FileCalls;
  /** The node arguments of the compaction child, the state file's paths after them; for tests that make it fail. */
  compactor?: string[];
}

/** Why the compaction child failed, in a few words. */
function compactorFailure(code: number | null, signal: NodeJS.Signals | null, stderr: string): string {
  // The engine follows these words with a dump of its heap and its stack, which say nothing more to the user.
  if (/heap out of memory|Reached heap limit/.test(stderr)) return "the compactor ran out of memory";
  if (signal !== null) return `the compactor was ended by ${signal}`;
  return stderr.trim() || `the compactor exited with status ${code}`;
}

/** The state file of one running server: it holds the file's lock from open to close. */
export class StateStore {
  private readonly recorder = new ChangeRecorder();
  private readonly report: Report;
  private readonly compactAfterBytes: number | undefined;
  private readonly duringWrite: StateStoreOptions["duringWrite"];
  private readonly files: FileCalls;
  private readonly compactor: string[];
  private state: DevState | null = null;
  private journal: number | null = null;
  private journalBytes = 0;
  private snapshotBytes = 0;
  private seq = 0;
  /** The saved text of each field other than a map, as last written. */
  private fieldTexts = new Map<string, string>();
  private logId = 0;
  /** Long texts as last journaled, by place: a text that grew from one of them is saved as its new end. */
  private texts = new Map<string, string>();
  /** Blob ids on disk; read from the folder when the store opens. */
  private stored = new Set<string>();
  private readonly ids = new WeakMap<Buffer, string>();
  /** The error of the write that failed last, while saving fails. */
  private failing: unknown = null;
  /** Whether memory may hold what the file does not, so that only a whole snapshot makes them one again. */
  private unsaved = false;
  private refusals = 0;
  /** Whether a failed compaction left its old journal, which a whole snapshot takes in. */
  private oldJournalLeft = false;
  /** The new snapshot being written apart, and the blob ids named by lines journaled since it began. */
  private compaction: { child: ChildProcess; temp: string; named: Set<string> } | null = null;
  private closed = false;

  private constructor(
    readonly path: string,
    private readonly lock: StateLock,
    options: StateStoreOptions,
  ) {
    this.report = options.report ?? reportOnStderr;
    this.compactAfterBytes = options.compactAfterBytes;
    this.duringWrite = options.duringWrite;
    this.files = options.files ?? systemFiles;
    this.compactor = options.compactor ?? [...(COMPACTOR.endsWith(".ts") ? ["--import", "tsx"] : []), COMPACTOR];
  }

  /**
   * Takes the file's lock (throwing StateFileInUse while another server holds it) and reads the state saved
   * there, null when there is none yet. A state that cannot be read is not lost: it is moved to
   * `<path>.corrupt-<time>` (its journal and blobs with it) and reported, and the caller starts afresh.
   */
  static open(path: string, options: StateStoreOptions = {}): { store: StateStore; saved: DevState | null } {
    mkdirSync(dirname(path), { recursive: true, mode: 0o700 });
    const store = new StateStore(path, StateLock.take(path, { report: options.report }), options);
    try {
      return { store, saved: store.read() };
    } catch (error) {
      store.close();
      throw error;
    }
  }

  private read(): DevState | null {
    const blobs = blobFolder(this.path);
    // What a write cut short left behind; the file itself is still the last whole state.
    for (const folder of [dirname(this.path), blobs]) {
      for (const name of namesIn(folder)) {
        if (name.startsWith(TEMP_PREFIX)) unlinkSync(join(folder, name));
      }
    }
    let loaded: ReturnType<typeof load>;
    try {
      loaded = load(this.path);
    } catch (error) {
      const reason = (error as Error).message;
      const aside = setAside(this.path, reason);
      this.report(
        `devserver: could not read the saved state ${this.path} (${reason}); kept it as ${aside} and started afresh`,
      );
      loaded = null;
    }
    this.stored = new Set(namesIn(blobs).filter((name) => BLOB_ID.test(name)));
    if (!loaded) {
      // A journal without its snapshot belongs to no state.
      unlinkIfThere(journalFile(this.path));
      unlinkIfThere(oldJournalFile(this.path));
      return null;
    }
    this.seq = loaded.seq;
    this.openJournal();
    // Drops the end of a write cut short, so that the next line starts on a line of its own.
    ftruncateSync(this.journal!, loaded.journalBytes);
    this.journalBytes = loaded.journalBytes;
    return loaded.state;
  }

  private openJournal(): void {
    if (this.journal !== null) return;
    this.journal = openSync(journalFile(this.path), "a", 0o600);
    syncFolder(dirname(this.path));
  }

  /**
   * Makes `state` the one kept in the file (at the start, and when a reset replaces it): its maps are tracked
   * from now on, and a snapshot of it is written at once. Returns it.
   */
  attach(state: DevState): DevState {
    for (const key of MAP_KEYS) {
      const map = state[key] as Map<string, unknown>;
      (state as unknown as Record<string, unknown>)[key] = new TrackedMap(key, this.recorder, map);
    }
    this.state = state;
    this.recorder.clear();
    this.compact();
    return state;
  }

  /** How many saves have been refused, each change taken back. */
  get refused(): number {
    return this.refusals;
  }

  /** Whether changes are waiting to be written. */
  get pending(): boolean {
    return this.recorder.pending;
  }

  /**
   * Writes every change made since the last call and waits for the disk: once it returns, a kill loses none
   * of them. Throws (after reporting) when they could not be written.
   */
  flush(): void {
    if (!this.state || this.closed) return;
    if (this.unsaved) {
      this.compact();
      if (this.unsaved) {
        this.refusals += 1;
        throw new StateNotSaved(`could not save the state to ${this.path}`, { cause: this.failing });
      }
      return;
    }
    const taken = this.recorder.take();
    const before = { fieldTexts: new Map(this.fieldTexts), logId: this.logId };
    const named = new Map<string, Buffer>();
    const changes = this.changes(taken, this.blobsInto(named));
    if (changes.length === 0) return;
    const line = `${JSON.stringify({ seq: this.seq + 1, changes })}\n`;
    const written: string[] = [];
    try {
      this.writeBlobs(named, written);
      this.openJournal();
      this.duringWrite?.("journal");
      // Whole or throwing: a write that comes short (a disk filling up) must not be answered as saved.
      writeWhole(this.files, this.journal!, line);
      this.files.fdatasync(this.journal!);
    } catch (error) {
      this.fail(error);
      this.fieldTexts = before.fieldTexts;
      this.logId = before.logId;
      this.undo(taken, written);
      this.refusals += 1;
      throw new StateNotSaved(`could not save the state to ${this.path}`, { cause: error });
    }
    if (this.failing !== null) this.report(`devserver: saving the state to ${this.path} works again`);
    this.failing = null;
    this.seq += 1;
    this.journalBytes += Buffer.byteLength(line);
    for (const id of named.keys()) this.compaction?.named.add(id);
    // Growing with the snapshot, the journal is taken in once per snapshot's worth of changes: the cost of
    // a compaction, spread over the changes that led to it, stays that of a change.
    const limit = this.compactAfterBytes ?? Math.max(MIN_COMPACT_BYTES, this.snapshotBytes);
    if (this.journalBytes <= limit || this.compaction) return;
    // Moved aside again, the journal would replace the one a failed compaction left, which no snapshot holds yet.
    if (this.oldJournalLeft) this.compact(false);
    else this.compactApart();
  }

  /**
   * Moves the journal aside and has a child process take it into a new snapshot, read from the files, while
   * the server goes on with a fresh journal: the whole state is never encoded while answers wait.
   */
  private compactApart(): void {
    const folder = dirname(this.path);
    try {
      closeSync(this.journal!);
      this.journal = null;
      renameSync(journalFile(this.path), oldJournalFile(this.path));
      this.openJournal();
    } catch (error) {
      // The next save writes a whole snapshot, which takes in both journals.
      this.fail(error);
      this.unsaved = true;
      return;
    }
    this.journalBytes = 0;
    const temp = join(folder, `${TEMP_PREFIX}${basename(this.path)}-${process.pid}-${++tempCount}`);
    const child = spawn(process.execPath, [...this.compactor, this.path, temp], {
      cwd: dirname(COMPACTOR),
      stdio: ["ignore", "pipe", "pipe"],
    });
    const compaction = { child, temp, named: new Set<string>() };
    this.compaction = compaction;
    let out = "";
    let err = "";
    child.stdout!.on("data", (chunk: Buffer) => (out += chunk.toString()));
    child.stderr!.on("data", (chunk: Buffer) => (err += chunk.toString()));
    child.once("error", (error) => this.compactedApart(compaction, null, error.message));
    child.once("close", (code, signal) =>
      this.compactedApart(compaction, code === 0 ? out : null, compactorFailure(code, signal, err)),
    );
  }

  private compactedApart(compaction: NonNullable<StateStore["compaction"]>, out: string | null, why: string): void {
    // Ended by a whole snapshot written since, or by close.
    if (this.compaction !== compaction) return;
    this.compaction = null;
    let ids: string[];
    try {
      if (out === null) throw new Error(`the compaction failed: ${why}`);
      ids = JSON.parse(out) as string[];
      renameSync(compaction.temp, this.path);
      syncFolder(dirname(this.path));
      this.duringWrite?.("snapshot");
      // Its lines are in the snapshot now; left behind by a kill, they would be skipped by their numbers.
      unlinkSync(oldJournalFile(this.path));
    } catch (error) {
      try {
        unlinkSync(compaction.temp);
      } catch {
        // Renamed already, or never written.
      }
      this.report(`devserver: could not save the state to ${this.path}: ${(error as Error).message}`);
      // Every line it was to take in is in its journal still, which only a whole snapshot may now remove.
      this.oldJournalLeft = true;
      this.compact(false);
      return;
    }
    this.snapshotBytes = statSync(this.path).size;
    this.removeBlobsBut(new Set([...ids, ...compaction.named]));
  }

  private removeBlobsBut(kept: Set<string>): void {
    for (const id of [...this.stored].filter((candidate) => !kept.has(candidate))) {
      try {
        unlinkSync(join(blobFolder(this.path), id));
      } catch {
        // Removed already; either way it is no longer there.
      }
      this.stored.delete(id);
    }
  }

  /**
   * Takes back a change answered as not saved, on disk and in memory: what reached the journal of its line, the
   * blobs written for it, and every record and field it touched, put back as the file holds them.
   */
  private undo(taken: ReturnType<ChangeRecorder["take"]>, written: string[]): void {
    // Texts kept for appends may be this change's; without them the next save writes those texts whole.
    this.texts = new Map();
    try {
      if (this.journal !== null) ftruncateSync(this.journal, this.journalBytes);
      for (const id of written) {
        unlinkIfThere(join(blobFolder(this.path), id));
        this.stored.delete(id);
      }
      this.putBack(taken);
    } catch (error) {
      this.report(`devserver: could not take back a change that was not saved: ${(error as Error).message}`);
      this.unsaved = true;
    }
  }

  private putBack({ removals, touches }: ReturnType<ChangeRecorder["take"]>): void {
    const loaded = loadSaved(this.path);
    if (loaded?.saved.seq !== this.seq) throw new Error("the state file does not hold the last change saved");
    const { saved } = loaded;
    const state = this.state!;
    const blobs = readBlobs(this.path);
    const keys = new Map<MapKey, Set<string>>();
    for (const { field, key } of [...removals, ...touches]) {
      const ids = keys.get(field as MapKey) ?? new Set<string>();
      keys.set(field as MapKey, ids.add(key));
    }
    for (const [field, ids] of keys) {
      const map = state[field] as TrackedMap<unknown>;
      for (const id of ids) {
        const now = map.raw(id);
        const then = restoreRecord(saved, field, id, blobs);
        if (field === "turns") keepRunning(state, now as Turn | undefined, then as Turn | undefined);
        map.putBack(id, then);
      }
      // A record removed and put back again goes back to its place among the others.
      if (removals.some((removal) => removal.field === field)) map.reorder(saved.maps[field].keys());
    }
    putBackFields(state, saved);
  }

  /** Ends a compaction in a child process; the snapshot it was writing is not used. */
  private stopCompaction(): void {
    const running = this.compaction;
    if (!running) return;
    this.compaction = null;
    running.child.kill("SIGKILL");
  }

  /**
   * Writes the whole state as a new snapshot and empties the journal (reported, not thrown, when it fails).
   * `differs`: whether memory holds what the file does not (at the start, after a reset); if not, and nothing is
   * waiting to be written, saving goes on with the journal when the snapshot cannot be written.
   */
  compact(differs = true): void {
    const state = this.state;
    if (!state || this.closed) return;
    const unwritten = differs || this.recorder.pending;
    this.recorder.clear();
    const named = new Map<string, Buffer>();
    const blobs = this.blobsInto(named);
    const text = encodeState(state, blobs, this.seq);
    this.stopCompaction();
    try {
      this.writeBlobs(named);
      replaceFile(this.path, text);
      // The rename itself reaches the disk with the folder.
      syncFolder(dirname(this.path));
      this.duringWrite?.("snapshot");
      this.openJournal();
      ftruncateSync(this.journal!, 0);
      this.files.fdatasync(this.journal!);
      unlinkIfThere(oldJournalFile(this.path));
    } catch (error) {
      this.fail(error);
      if (unwritten) this.unsaved = true;
      return;
    }
    this.unsaved = false;
    this.oldJournalLeft = false;
    this.journalBytes = 0;
    this.snapshotBytes = Buffer.byteLength(text);
    this.fieldTexts = new Map(FIELD_KEYS.map((key) => [key, JSON.stringify(savedField(state, key, blobs))]));
    this.logId = state.knowledgeLog.latestId;
    this.texts = new Map();
    this.removeBlobsBut(new Set(named.keys()));
    if (this.failing !== null) this.report(`devserver: saving the state to ${this.path} works again`);
    this.failing = null;
  }

  /** Lets go of the file; nothing is written after. */
  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.stopCompaction();
    if (this.journal !== null) closeSync(this.journal);
    this.lock.release();
  }

  private fail(error: unknown): void {
    if (this.failing === null)
      this.report(`devserver: could not save the state to ${this.path}: ${(error as Error).message}`);
    this.failing = error;
  }

  private blobsInto(named: Map<string, Buffer>): BlobStore {
    return {
      put: (bytes) => {
        let id = this.ids.get(bytes);
        if (id === undefined) {
          id = createHash("sha256").update(bytes).digest("hex");
          this.ids.set(bytes, id);
        }
        named.set(id, bytes);
        return id;
      },
      get: () => {
        throw new Error("saving reads no blob");
      },
    };
  }

  /** Writes the blobs not on disk yet; `written`, when given, gets the id of each as it is written. */
  private writeBlobs(named: Map<string, Buffer>, written: string[] = []): void {
    const added = [...named].filter(([id]) => !this.stored.has(id));
    if (added.length === 0) return;
    const folder = blobFolder(this.path);
    mkdirSync(folder, { recursive: true, mode: 0o700 });
    for (const [id, bytes] of added) {
      replaceFile(join(folder, id), bytes);
      written.push(id);
      this.stored.add(id);
    }
    syncFolder(folder);
  }

  /** The journal changes for what was noted since the last save, and for the fields that differ from their last text. */
  private changes({ removals, touches }: ReturnType<ChangeRecorder["take"]>, blobs: BlobStore): Change[] {
    const state = this.state!;
    const changes: Change[] = removals.map(({ field, key }) => {
      this.forgetTexts(field, key, []);
      return ["del", field as MapKey, key, []];
    });
    for (const touch of touches) {
      const change = this.changeAt(state, touch, blobs);
      if (change) changes.push(change);
    }
    for (const key of FIELD_KEYS) {
      if (key === "knowledgeLog") continue;
      const value = savedField(state, key, blobs);
      const text = JSON.stringify(value);
      if (this.fieldTexts.get(key) === text) continue;
      this.fieldTexts.set(key, text);
      changes.push(["field", key, value]);
    }
    const log = state.knowledgeLog;
    if (log.latestId !== this.logId) {
      const added = log.after(this.logId);
      changes.push(["log", savedValue(added, blobs) as typeof added, log.latestId]);
      this.logId = log.latestId;
    }
    return changes;
  }

  private changeAt(state: DevState, { field, key, path }: Touch, blobs: BlobStore): Change | null {
    const name = field as MapKey;
    const map = state[name] as TrackedMap<unknown>;
    const entry = map.raw(key);
    // Put and removed again since the last save: the removal is written already.
    if (entry === undefined) return null;
    if (path.length === 0) {
      this.forgetTexts(field, key, []);
      return ["put", name, key, [], savedValue(entry, blobs)];
    }
    let parent: unknown = entry;
    for (const step of path.slice(0, -1)) {
      if (typeof parent !== "object" || parent === null) return null;
      parent = (parent as Record<string, unknown>)[step];
    }
    // Its container went with a change of a path above it, which is written instead.
    if (typeof parent !== "object" || parent === null) return null;
    const last = path[path.length - 1]!;
    if (!Object.hasOwn(parent, last)) {
      this.forgetTexts(field, key, path);
      return ["del", name, key, path];
    }
    const value = (parent as Record<string, unknown>)[last];
    if (typeof value === "string" && value.length >= APPEND_MIN_CHARS) {
      const place = JSON.stringify([field, key, ...path]);
      const before = this.texts.get(place);
      this.texts.set(place, value);
      if (before !== undefined && value.length > before.length && value.startsWith(before)) {
        return ["append", name, key, path, value.slice(before.length)];
      }
    } else {
      this.forgetTexts(field, key, path);
    }
    return ["put", name, key, path, savedValue(value, blobs)];
  }

  /** A text kept for appends at or under a place written whole is no longer what the journal holds there. */
  private forgetTexts(field: string, key: string, path: string[]): void {
    const place = JSON.stringify([field, key, ...path]).slice(0, -1);
    for (const known of this.texts.keys()) {
      if (known === `${place}]` || known.startsWith(`${place},`)) this.texts.delete(known);
    }
  }
}

/** A turn put back keeps what only the running process has of it; one taken back entirely stops running. */
function keepRunning(state: DevState, now: Turn | undefined, then: Turn | undefined): void {
  if (!now) return;
  if (!then) {
    state.cancel(now.timer);
    state.turnPlans.delete(now.id);
    return;
  }
  then.timer = now.timer;
  then.run.paused = now.run.paused;
}

/** The state at `path` as a server started now would find it, read without taking the lock; for tests. */
export function readStateFile(path: string): DevState | null {
  return load(path)?.state ?? null;
}
