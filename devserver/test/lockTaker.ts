// A taker of state file locks for the lock race test: for each line "<path> <time>" on standard input it waits
// until that time (ms since the epoch, spinning, so that takers start together), tries to take the lock of the
// state file at <path> and writes "took" or "in use". It holds what it took until it is ended.

import { createInterface } from "node:readline";
import { StateFileInUse, StateLock } from "../src/persistence/lock.js";

const held: StateLock[] = [];
for await (const line of createInterface({ input: process.stdin })) {
  const [path, at] = line.split(" ");
  while (Date.now() < Number(at));
  try {
    held.push(StateLock.take(path!));
    process.stdout.write("took\n");
  } catch (error) {
    if (!(error instanceof StateFileInUse)) throw error;
    process.stdout.write("in use\n");
  }
}
