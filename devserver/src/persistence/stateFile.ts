// The workspace kept in a file, so that a demo server started again finds what
// its user did. Each save writes the snapshot to a temporary file in the same
// folder, syncs it and renames it over the last one: a kill at any moment
// leaves either the old file or the new one, whole. The bytes of files and
// uploads live in `<file>.blobs/`, one file per content hash, written (the
// same way) before the snapshot that names them and removed after the first
// snapshot that no longer does. Saves are coalesced: one write in flight, and
// at most one more after it, of the state as it is then; a snapshot equal to
// the last one written is not written again.

import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { mkdir, open, readFile, readdir, rename, unlink } from "node:fs/promises";
import { basename, dirname, join } from "node:path";
import type { DevState } from "../state.js";
import { decodeState, encodeState } from "./snapshot.js";

export type Report = (line: string) => void;

const reportOnStderr: Report = (line) => console.error(line);
const TEMP_PREFIX = ".saving-";
const BLOB_ID = /^[0-9a-f]{64}$/;

function blobFolder(path: string): string {
  return `${path}.blobs`;
}

function exists(error: unknown): boolean {
  return (error as NodeJS.ErrnoException).code !== "ENOENT";
}

/** Names read back from `folder`, none when it does not exist. */
async function namesIn(folder: string): Promise<string[]> {
  return readdir(folder).catch((error: unknown) => {
    if (exists(error)) throw error;
    return [];
  });
}

async function syncFolder(folder: string): Promise<void> {
  const handle = await open(folder, "r");
  try {
    await handle.sync();
  } finally {
    await handle.close();
  }
}

let tempCount = 0;

/** Writes `data` to `target` through a synced temporary file renamed over it; the folder is synced by the caller. */
async function replaceFile(target: string, data: string | Buffer): Promise<void> {
  const temp = join(dirname(target), `${TEMP_PREFIX}${basename(target)}-${process.pid}-${++tempCount}`);
  try {
    const file = await open(temp, "w", 0o600);
    try {
      await file.writeFile(data);
      await file.sync();
    } finally {
      await file.close();
    }
    await rename(temp, target);
  } catch (error) {
    await unlink(temp).catch(() => {});
    throw error;
  }
}

/**
 * The state saved at `path`, or null when there is none yet. A file that cannot be read is not lost: it is
 * renamed to `<path>.corrupt-<time>` (its blobs with it) and reported, and the caller starts afresh.
 */
export async function loadStateFile(path: string, report: Report = reportOnStderr): Promise<DevState | null> {
  const blobs = blobFolder(path);
  await mkdir(dirname(path), { recursive: true, mode: 0o700 });
  // What a write cut short left behind; the file itself is still the last whole state.
  for (const folder of [dirname(path), blobs]) {
    for (const name of await namesIn(folder)) {
      if (name.startsWith(TEMP_PREFIX)) await unlink(join(folder, name)).catch(() => {});
    }
  }
  let reason: string;
  try {
    const text = await readFile(path, "utf8");
    try {
      return decodeState(text, {
        put: () => {
          throw new Error("loading writes no blob");
        },
        get: (id) => {
          if (!BLOB_ID.test(id)) throw new Error(`${id} is no blob id`);
          return readFileSync(join(blobs, id));
        },
      });
    } catch (error) {
      reason = (error as Error).message;
    }
  } catch (error) {
    if (!exists(error)) return null;
    reason = (error as Error).message;
  }
  const aside = `${path}.corrupt-${new Date().toISOString().replace(/[:.]/g, "-")}`;
  try {
    await rename(path, aside);
    await rename(blobs, blobFolder(aside)).catch((error: unknown) => {
      if (exists(error)) throw error;
    });
  } catch (error) {
    // Starting afresh would overwrite it at the first save.
    throw new Error(`cannot read the saved state ${path} (${reason}) nor move it aside (${(error as Error).message})`, {
      cause: error,
    });
  }
  report(`devserver: could not read the saved state ${path} (${reason}); kept it as ${aside} and started afresh`);
  return null;
}

export class StateWriter {
  private writing: Promise<void> | null = null;
  private again = false;
  private failing = false;
  private lastText: string | null = null;
  /** Blob ids on disk; read from the folder at the first write. */
  private stored: Set<string> | null = null;
  private readonly ids = new WeakMap<Buffer, string>();

  constructor(
    readonly path: string,
    private readonly current: () => DevState,
    private readonly report: Report = reportOnStderr,
  ) {}

  /** Saves the current state soon; returns at once. */
  save(): void {
    if (this.writing) {
      this.again = true;
      return;
    }
    this.writing = this.run();
  }

  /** Resolves once every save asked for so far is on disk (or has failed and been reported). */
  async flushed(): Promise<void> {
    while (this.writing) await this.writing;
  }

  private async run(): Promise<void> {
    try {
      do {
        this.again = false;
        await this.write();
      } while (this.again);
    } finally {
      this.writing = null;
    }
  }

  private idOf(bytes: Buffer): string {
    let id = this.ids.get(bytes);
    if (id === undefined) {
      id = createHash("sha256").update(bytes).digest("hex");
      this.ids.set(bytes, id);
    }
    return id;
  }

  private async write(): Promise<void> {
    const named = new Map<string, Buffer>();
    const text = encodeState(this.current(), {
      put: (bytes) => {
        const id = this.idOf(bytes);
        named.set(id, bytes);
        return id;
      },
      get: () => {
        throw new Error("saving reads no blob");
      },
    });
    if (text === this.lastText) return;
    const blobs = blobFolder(this.path);
    try {
      await mkdir(blobs, { recursive: true, mode: 0o700 });
      this.stored ??= new Set((await namesIn(blobs)).filter((name) => BLOB_ID.test(name)));
      const stored = this.stored;
      const added = [...named].filter(([id]) => !stored.has(id));
      for (const [id, bytes] of added) await replaceFile(join(blobs, id), bytes);
      if (added.length > 0) await syncFolder(blobs);
      for (const [id] of added) stored.add(id);
      await replaceFile(this.path, text);
      // The rename itself reaches the disk with the folder.
      await syncFolder(dirname(this.path));
      this.lastText = text;
      for (const id of [...stored].filter((candidate) => !named.has(candidate))) {
        await unlink(join(blobs, id)).catch(() => {});
        stored.delete(id);
      }
      if (this.failing) this.report(`devserver: saving the state to ${this.path} works again`);
      this.failing = false;
    } catch (error) {
      if (!this.failing) {
        this.report(`devserver: could not save the state to ${this.path}: ${(error as Error).message}`);
      }
      this.failing = true;
    }
  }
}
