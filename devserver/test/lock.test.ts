// The state file's lock: a process that has ended holds nothing, and a taker that meets another taking over a
// stale lock waits for it, a bounded time and saying so, and never removes a lock the other has taken.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { afterEach, beforeEach, expect, it } from "vitest";
import { StateFileInUse, StateLock } from "../src/persistence/lock.js";

let folder = "";
let path = "";
const children: ChildProcess[] = [];

beforeEach(async () => {
  folder = await mkdtemp(join(tmpdir(), "devserver-lock-"));
  path = join(folder, "state.json");
});

afterEach(async () => {
  for (const child of children.splice(0)) child.kill("SIGKILL");
  await rm(folder, { recursive: true, force: true });
});

/** The content a lock of the live process `pid` has. */
function markOf(pid: number): string {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return `${pid} ${stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19]}\n`;
}

function guardOf(lock: string): string {
  return `${path}.lock.${createHash("sha256").update(lock).digest("hex").slice(0, 16)}`;
}

/** A process that lives until the test ends. */
function liveProcess(): number {
  const child = spawn("sleep", ["1000"], { stdio: "ignore" });
  children.push(child);
  return child.pid!;
}

/** The lock content of a process that has ended and that nobody has reaped: its parent never waits. */
async function zombieMark(): Promise<string> {
  const parent = spawn("sh", ["-c", "sleep 1000 & echo $!; exec sleep 1000"], { stdio: ["ignore", "pipe", "ignore"] });
  children.push(parent);
  const line = await createInterface({ input: parent.stdout! })[Symbol.asyncIterator]().next();
  const pid = Number(line.value);
  const mark = markOf(pid);
  process.kill(pid, "SIGKILL");
  while (!readFileSync(`/proc/${pid}/stat`, "utf8").includes(") Z ")) spawnSync("sleep", ["0.01"]);
  return mark;
}

/** The lock content of a process that has ended and been reaped. */
function deadMark(): string {
  return `${spawnSync(process.execPath, ["-e", "console.log(process.pid)"]).stdout.toString().trim()} 1\n`;
}

it("takes over a lock whose process was killed and not yet reaped", async () => {
  await writeFile(`${path}.lock`, await zombieMark());

  const lock = StateLock.take(path);
  expect(await readFile(`${path}.lock`, "utf8")).toBe(markOf(process.pid));
  lock.release();
});

it("waits for a taker that holds the stale lock's guard, says so, and leaves the lock to it", async () => {
  const stale = deadMark();
  await writeFile(`${path}.lock`, stale);
  const said: string[] = [];
  let second: unknown = null;
  // The first taker holds the guard and has read the stale lock; the second comes before it removes it.
  const first = StateLock.take(path, {
    beforeRemoving: () => {
      try {
        StateLock.take(path, { guardWaitMs: 50, report: (line) => said.push(line) });
      } catch (error) {
        second = error;
      }
    },
  });

  expect(second).toBeInstanceOf(StateFileInUse);
  expect(said).toEqual([
    `devserver: waiting for pid ${process.pid}, which is taking over the stale lock ${path}.lock of a devserver that ended`,
  ]);
  expect(await readFile(`${path}.lock`, "utf8")).toBe(markOf(process.pid));
  first.release();
});

it("gives up on a guard that names a live process after its wait, saying why", async () => {
  const parent = liveProcess();
  const stale = deadMark();
  await writeFile(`${path}.lock`, stale);
  await writeFile(guardOf(stale), markOf(parent));
  const said: string[] = [];

  expect(() => StateLock.take(path, { guardWaitMs: 100, report: (line) => said.push(line) })).toThrow(
    new StateFileInUse(path, parent),
  );
  expect(said).toEqual([
    `devserver: waiting for pid ${parent}, which is taking over the stale lock ${path}.lock of a devserver that ended`,
  ]);
  expect(await readFile(`${path}.lock`, "utf8")).toBe(stale);
});
