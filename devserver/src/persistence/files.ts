// What the state file and its lock do alike with files: the calls whose outcome decides whether a change is
// on disk, kept apart so that tests can make them come back short or count them, and files that may be gone.
import { fdatasyncSync, fsyncSync, unlinkSync, writeSync } from "node:fs";

/** The writes and syncs of the state file. */
export interface FileCalls {
  /** Writes up to `length` bytes of `data` from `offset`; returns how many it wrote. */
  write(fd: number, data: Buffer, offset: number, length: number): number;
  fsync(fd: number): void;
  fdatasync(fd: number): void;
}

export const systemFiles: FileCalls = {
  write: (fd, data, offset, length) => writeSync(fd, data, offset, length),
  fsync: (fd) => fsyncSync(fd),
  fdatasync: (fd) => fdatasyncSync(fd),
};

/** Writes all of `data`: a write on a disk filling up can come back short, saying so only by its count. */
export function writeWhole(files: FileCalls, fd: number, data: string | Buffer): void {
  const bytes = typeof data === "string" ? Buffer.from(data) : data;
  for (let at = 0; at < bytes.length;) {
    const wrote = files.write(fd, bytes, at, bytes.length - at);
    if (wrote <= 0) throw Object.assign(new Error("a write wrote nothing"), { code: "EIO" });
    at += wrote;
  }
}

export function missing(error: unknown): boolean {
  return (error as NodeJS.ErrnoException).code === "ENOENT";
}

export function unlinkIfThere(file: string): void {
  try {
    unlinkSync(file);
  } catch (error) {
    if (!missing(error)) throw error;
  }
}
