// A process that saves a large state over and over until it is killed: each
// save changes one document, and the line "saved N" says save N is on disk.

import { putDocument } from "../src/knowledge.js";
import { StateWriter } from "../src/persistence/stateFile.js";
import { DevState } from "../src/state.js";

const path = process.argv[2]!;
const state = new DevState();
// Large enough that the process spends most of its time writing.
putDocument(state, "workspace/big.md", "x".repeat(16 * 1024 * 1024));
const writer = new StateWriter(path, () => state);
for (let version = 1; ; version += 1) {
  putDocument(state, "workspace/version.md", String(version));
  writer.save();
  await writer.flushed();
  process.stdout.write(`saved ${version}\n`);
}
