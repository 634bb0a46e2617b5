// One server per state file: a lock file beside it names the process that
// holds it. A lock whose process is gone (a kill leaves it behind) is taken
// over; the process is known by its id and start time, so an id the system
// gave out again does not pass for the dead one.

import { closeSync, fsyncSync, openSync, readFileSync, unlinkSync, writeSync } from "node:fs";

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

function startTime(pid: number): string | null {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19] ?? null;
  } catch {
    return null;
  }
}

function running(pid: number, started: string | undefined): boolean {
  try {
    process.kill(pid, 0);
  } catch (error) {
    // EPERM: it runs, as another user.
    if ((error as NodeJS.ErrnoException).code !== "EPERM") return false;
  }
  const now = startTime(pid);
  return now === null || started === undefined || now === started;
}

function missing(error: unknown): boolean {
  return (error as NodeJS.ErrnoException).code === "ENOENT";
}

export class StateLock {
  private constructor(
    private readonly file: string,
    private readonly mark: string,
  ) {}

  /** Takes the lock of the state file at `path`; throws StateFileInUse while another live process holds it. */
  static take(path: string): StateLock {
    const file = `${path}.lock`;
    const mark = `${process.pid} ${startTime(process.pid) ?? ""}\n`;
    for (;;) {
      try {
        const fd = openSync(file, "wx", 0o600);
        try {
          writeSync(fd, mark);
          fsyncSync(fd);
        } finally {
          closeSync(fd);
        }
        return new StateLock(file, mark);
      } catch (error) {
        if ((error as NodeJS.ErrnoException).code !== "EEXIST") throw error;
      }
      let held: string;
      try {
        held = readFileSync(file, "utf8");
      } catch (error) {
        if (missing(error)) continue;
        throw error;
      }
      const [pid, started] = held.trim().split(" ");
      if (Number(pid) > 0 && running(Number(pid), started || undefined)) throw new StateFileInUse(path, Number(pid));
      // Left by a server that died without letting go.
      try {
        unlinkSync(file);
      } catch (error) {
        if (!missing(error)) throw error;
      }
    }
  }

  release(): void {
    try {
      if (readFileSync(this.file, "utf8") === this.mark) unlinkSync(this.file);
    } catch (error) {
      if (!missing(error)) throw error;
    }
  }
}
