// A devserver on the state file argv[2] that stops inside the write named by
// argv[3] ("journal" or "snapshot") the argv[4]-th time it gets there: it says
// "paused" on standard output and then does nothing until it is killed. With
// "snapshot" each change begins a new snapshot when none is being written.

import { writeSync } from "node:fs";
import { startDevServer } from "../src/server.js";

const [path, stage, count] = process.argv.slice(2);
let seen = 0;
const server = await startDevServer({
  port: 0,
  stateFile: path,
  stateStore: {
    compactAfterBytes: stage === "snapshot" ? 1 : undefined,
    duringWrite: (at) => {
      if (at !== stage || ++seen !== Number(count)) return;
      writeSync(1, "paused\n");
      // Blocks the whole process, mid-write, as a slow disk would.
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0);
    },
  },
});
writeSync(1, `listening ${server.url}\n`);
