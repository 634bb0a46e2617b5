// One server per state file: a lock file beside it names the process that
// holds it, created only if none is there. A lock whose process is gone (a
// kill leaves it behind) is taken over; the process is known by its id and
// start time, so an id the system gave out again does not pass for the dead
// one.
//
// Removing a stale lock is the one step where two takers can meet: one that
// read the stale lock late could remove the fresh lock of one that read it
// early. So a stale lock is removed only by the taker that holds its guard, a
// file named after the stale lock's content and created the same way; the
// content is unique to the dead process, so a guard never outlives its use,
// and a guard left by a taker that died is itself taken over by the same rule.
// A taker that finds the guard held by a live one waits for it, a few seconds
// at most and saying so: taking over is a matter of milliseconds.

import { createHash } from "node:crypto";
import { closeSync, fsyncSync, openSync, readFileSync, unlinkSync, writeSync } from "node:fs";
import { missing, unlinkIfThere } from "./files.js";

export class StateFileInUse extends Error {
  constructor(
    readonly path: string,
    readonly pid: number,
  ) {
    super(
      `the state file ${path} is in use by another devserver (pid ${pid}); stop that one first, or give this one another --state-file`,
    );
  }
}

/** How long a taker waits for another that holds a stale lock's guard. */
const GUARD_WAIT_MS = 5000;

/** The process's state letter and start time, as the system shows them; null when it cannot tell. */
function processStat(pid: number): { state: string; started: string | undefined } | null {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return { state: fields[0] ?? "", started: fields[19] };
  } catch {
    return null;
  }
}

function startTime(pid: number): string | null {
  return processStat(pid)?.started ?? null;
}

function running(pid: number, started: string | undefined): boolean {
  try {
    process.kill(pid, 0);
  } catch (error) {
    // EPERM: it runs, as another user.
    if ((error as NodeJS.ErrnoException).code !== "EPERM") return false;
  }
  const now = processStat(pid);
  if (now === null) return true;
  // A zombie (or one being reaped) has ended: only its parent has yet to read its exit status.
  if (now.state === "Z" || now.state === "X") return false;
  return started === undefined || now.started === undefined || now.started === started;
}

/** The live process a lock's content names, or null when it names none. */
function liveOwner(content: string): number | null {
  const [pid, started] = content.trim().split(" ");
  return Number(pid) > 0 && running(Number(pid), started || undefined) ? Number(pid) : null;
}

/** Creates `file` holding `mark`; false when it exists. */
function create(file: string, mark: string): boolean {
  let fd: number;
  try {
    fd = openSync(file, "wx", 0o600);
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === "EEXIST") return false;
    throw error;
  }
  try {
    writeSync(fd, mark);
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
  return true;
}

/** What `file` holds, null when it is not there. */
function contentOf(file: string): string | null {
  try {
    return readFileSync(file, "utf8");
  } catch (error) {
    if (missing(error)) return null;
    throw error;
  }
}

/** A short wait while another taker finishes with a stale lock. */
function pause(): void {
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 2);
}

/**
 * Removes `file` if it still holds `stale`, the content of a lock whose process is gone, and returns null.
 * While another live taker holds the guard it removes nothing and returns that taker's pid; the caller looks at
 * the lock again.
 */
function removeStale(file: string, stale: string, mark: string, options: LockOptions): number | null {
  const guard = `${file}.${createHash("sha256").update(stale).digest("hex").slice(0, 16)}`;
  while (!create(guard, mark)) {
    const held = contentOf(guard);
    if (held === null) continue;
    const taker = liveOwner(held);
    if (taker !== null) return taker;
    const busy = removeStale(guard, held, mark, {});
    if (busy !== null) return busy;
  }
  try {
    options.beforeRemoving?.();
    // Only this guard's holder removes a lock holding `stale`, so what is read here is still there below.
    if (contentOf(file) === stale) unlinkSync(file);
  } finally {
    unlinkIfThere(guard);
  }
  return null;
}

export interface LockOptions {
  /** Where the wait for another taker is said; standard error by default. */
  report?: (line: string) => void;
  /** How long to wait for another taker that holds a stale lock's guard; 5 s by default. */
  guardWaitMs?: number;
  /** Called with the guard held, between reading a stale lock and removing it; for tests that force an order. */
  beforeRemoving?: () => void;
}

export class StateLock {
  private constructor(
    private readonly file: string,
    private readonly mark: string,
  ) {}

  /**
   * Takes the lock of the state file at `path`; throws StateFileInUse while another live process holds it, or
   * holds the guard of a stale one for longer than the wait.
   */
  static take(path: string, options: LockOptions = {}): StateLock {
    const file = `${path}.lock`;
    const mark = `${process.pid} ${startTime(process.pid) ?? ""}\n`;
    const deadline = Date.now() + (options.guardWaitMs ?? GUARD_WAIT_MS);
    let waiting = false;
    for (;;) {
      if (create(file, mark)) return new StateLock(file, mark);
      const held = contentOf(file);
      if (held === null) continue;
      const owner = liveOwner(held);
      if (owner !== null) throw new StateFileInUse(path, owner);
      // Left by a server that died without letting go.
      const taker = removeStale(file, held, mark, options);
      if (taker === null) continue;
      if (Date.now() >= deadline) throw new StateFileInUse(path, taker);
      if (!waiting) {
        (options.report ?? console.error)(
          `devserver: waiting for pid ${taker}, which is taking over the stale lock ${file} of a devserver that ended`,
        );
        waiting = true;
      }
      pause();
    }
  }

  release(): void {
    if (contentOf(this.file) === this.mark) unlinkIfThere(this.file);
  }
}
