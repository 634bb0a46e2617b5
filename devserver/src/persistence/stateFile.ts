// The workspace kept in a file, so that a demo server started again finds what
// its user did. Each save writes the whole snapshot to a temporary file in the
// same folder, syncs it and renames it over the last one: a kill at any moment
// leaves either the old file or the new one, whole. Saves are coalesced: one
// write in flight, and at most one more after it, of the state as it is then.

import { mkdir, open, readFile, readdir, rename, unlink } from "node:fs/promises";
import { basename, dirname, join } from "node:path";
import type { DevState } from "../state.js";
import { decodeState, encodeState } from "./snapshot.js";

export type Report = (line: string) => void;

const reportOnStderr: Report = (line) => console.error(line);

function tempPrefix(path: string): string {
  return `${basename(path)}.saving-`;
}

/**
 * The state saved at `path`, or null when there is none yet. A file that cannot be read is not lost: it is
 * renamed to `<path>.corrupt-<time>` and reported, and the caller starts afresh.
 */
export async function loadStateFile(path: string, report: Report = reportOnStderr): Promise<DevState | null> {
  const folder = dirname(path);
  await mkdir(folder, { recursive: true, mode: 0o700 });
  // What a write cut short left behind; the file itself is still the last whole state.
  for (const name of await readdir(folder)) {
    if (name.startsWith(tempPrefix(path))) await unlink(join(folder, name)).catch(() => {});
  }
  let reason: string;
  try {
    return decodeState(await readFile(path, "utf8"));
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === "ENOENT") return null;
    reason = (error as Error).message;
  }
  const aside = `${path}.corrupt-${new Date().toISOString().replace(/[:.]/g, "-")}`;
  try {
    await rename(path, aside);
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
  private count = 0;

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
        await this.write(encodeState(this.current()));
      } while (this.again);
    } finally {
      this.writing = null;
    }
  }

  private async write(text: string): Promise<void> {
    const temp = join(dirname(this.path), `${tempPrefix(this.path)}${process.pid}-${++this.count}`);
    try {
      const file = await open(temp, "w", 0o600);
      try {
        await file.writeFile(text);
        await file.sync();
      } finally {
        await file.close();
      }
      await rename(temp, this.path);
      // The rename itself reaches the disk with the folder.
      const folder = await open(dirname(this.path), "r");
      try {
        await folder.sync();
      } finally {
        await folder.close();
      }
      if (this.failing) this.report(`devserver: saving the state to ${this.path} works again`);
      this.failing = false;
    } catch (error) {
      await unlink(temp).catch(() => {});
      if (!this.failing) {
        this.report(`devserver: could not save the state to ${this.path}: ${(error as Error).message}`);
      }
      this.failing = true;
    }
  }
}
