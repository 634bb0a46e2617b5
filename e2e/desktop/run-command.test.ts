// The README's run command ends whatever it started, however the program ends: the window closed as a window
// manager closes it, the program crashing, Ctrl+C in the terminal (also in one that dbus-run-session leads), the
// command killed. And it opens one program at a time, whatever session bus a second run has. Needs port 8000,
// where the command starts the fake server.
//   tsx --test e2e/desktop/run-command.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { connect } from "node:net";
import { constants } from "node:os";
import { join } from "node:path";
import { describe, test } from "node:test";
import { descendants } from "./processes";
import { freshEnvironment, repoRoot } from "./program";

const port = 8000;
// One deadline for the whole start, window, fake server and page alike: the first run may still install and
// build, and on a busy machine the web process can come up long after the window shows.
const startBoundMs = 10 * 60_000;
// What the command promises once the program ends: the program's own end waits at most 3 s for its workers,
// and each of the two process groups it stops gets 5 s before it is killed. The rest is room for a machine
// at a load of 30.
const endBoundMs = 2 * 60_000;

function portOpen(): Promise<boolean> {
  return new Promise((done) => {
    const socket = connect({ host: "127.0.0.1", port });
    socket.once("connect", () => {
      socket.destroy();
      done(true);
    });
    socket.once("error", () => done(false));
  });
}

// A process by its id and start time, so that an id the system gave out again is not taken for it.
type Started = { pid: number; name: string; start: string };

function startTime(pid: number): string | null {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19] ?? null;
  } catch {
    return null;
  }
}

function visibleWindow(): string | null {
  try {
    return (
      execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Korvane"]).toString().trim().split("\n")[0] ||
      null
    );
  } catch {
    return null;
  }
}

function visibleWindows(): string[] {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Korvane"]).toString().trim().split("\n");
  } catch {
    return [];
  }
}

function exited(child: ChildProcess): Promise<number> {
  return new Promise((done) => {
    // As a shell reports it: a death by signal N is status 128 + N.
    const status = (code: number | null, signal: NodeJS.Signals | null) => code ?? 128 + constants.signals[signal!];
    if (child.exitCode !== null || child.signalCode !== null) return done(status(child.exitCode, child.signalCode));
    child.once("exit", (code, signal) => done(status(code, signal)));
  });
}

async function until<T>(what: string, end: number, read: () => T | null | Promise<T | null>): Promise<T> {
  for (;;) {
    const value = await read();
    if (value !== null) return value;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

type Ending = {
  name: string;
  end: (run: ChildProcess, program: Started, window: string) => void;
  status: number;
  // How the command is started: as typed in a terminal, by default.
  command?: string[];
  // The command's own process ends before what it started has: its processes get the end bound to go.
  endsFirst?: boolean;
};

const runScript = join(repoRoot, "scripts/run.sh");
const terminal = join(repoRoot, "e2e/desktop/terminal.py");

const endings: Ending[] = [
  {
    name: "the window is closed",
    end: (_run, _program, window) => execFileSync("python3", [join(repoRoot, "e2e/desktop/close-window.py"), window]),
    status: 0,
  },
  // A crash the program finds itself (a failed check, an uncaught exception, a heap the allocator finds broken)
  // ends in abort(). A SIGSEGV sent from outside would not do: once the first script value reaches the program,
  // the engine's fault handler takes SIGSEGV, finds no fault of its own, restores the default and returns, so the
  // program runs on (a real fault happens again on return and ends it).
  { name: "the program crashes", end: (_run, program) => process.kill(program.pid, "SIGABRT"), status: 134 },
  // The terminal sends Ctrl+C to its foreground process group: the command and what runs in that group.
  { name: "Ctrl+C is pressed", end: (run) => process.kill(-run.pid!, "SIGINT"), status: 130 },
  // The session's leader ends on the Ctrl+C, and the terminal's hangup reaches the command as it stops the program.
  {
    name: "Ctrl+C is pressed in a terminal that dbus-run-session leads",
    command: ["python3", terminal, "dbus-run-session", "--", "bash", runScript],
    end: (run) => run.stdin!.write("ctrl-c\n"),
    status: 130,
    endsFirst: true,
  },
  // Nothing can trap this one: the fake server hears of its parent's death.
  {
    name: "the command is killed",
    end: (run) => process.kill(run.pid!, "SIGKILL"),
    status: 137,
    endsFirst: true,
  },
];

interface Running {
  run: ChildProcess;
  output: string[];
  started: Map<number, Started>;
  window: string;
  program: Started;
  fresh: ReturnType<typeof freshEnvironment>;
}

/** Starts `command` in a process group of its own, as a command typed in a terminal has, gathering its output. */
function spawnRun(
  running: Partial<Running>,
  command: string[],
  env: NodeJS.ProcessEnv,
  stdin: "pipe" | "ignore",
): ChildProcess {
  const run = spawn(command[0]!, command.slice(1), {
    cwd: repoRoot,
    env,
    detached: true,
    stdio: [stdin, "pipe", "pipe"],
  });
  running.run = run;
  const output = (running.output ??= []);
  running.started ??= new Map();
  for (const stream of [run.stdout!, run.stderr!]) stream.on("data", (chunk: Buffer) => output.push(chunk.toString()));
  return run;
}

/** Notes the processes the run has started so far, with their start times. */
function noteStarted(running: Partial<Running>): void {
  for (const { pid, name } of descendants(running.run!.pid!)) {
    const start = startTime(pid);
    if (start && !running.started!.has(pid)) running.started!.set(pid, { pid, name, start });
  }
}

/** Starts the run command as a terminal would and waits for its window, its fake server and the page. */
async function startRun(running: Partial<Running>, command = ["bash", runScript]): Promise<Running> {
  const fresh = freshEnvironment("run-command");
  running.fresh = fresh;
  spawnRun(running, command, fresh.env, "pipe");
  const started = running.started!;
  const note = () => noteStarted(running);
  const startBy = Date.now() + startBoundMs;
  const window = await until("the program's window", startBy, () => {
    note();
    return visibleWindow();
  });
  await until("the fake server", startBy, async () => ((await portOpen()) ? true : null));
  // The page has loaded once the program's web process runs; what started by then is what must end.
  await until("the program's processes", startBy, () => {
    note();
    const names = [...started.values()].map((p) => p.name);
    return names.includes("korvane") && names.some((n) => n.startsWith("WebKitWebProces")) && names.includes("node")
      ? true
      : null;
  });
  const program = [...started.values()].find((p) => p.name === "korvane")!;
  return Object.assign(running, { window, program }) as Running;
}

async function ended(running: Running): Promise<number> {
  let timer: NodeJS.Timeout | undefined;
  const late = new Promise<never>((_, fail) => {
    timer = setTimeout(() => fail(new Error("the run command did not end")), endBoundMs);
  });
  try {
    return await Promise.race([exited(running.run), late]);
  } finally {
    clearTimeout(timer);
  }
}

/** Nothing the run command started still runs, and the port is free again: at once, or within the end bound. */
async function nothingLeft(running: Running, within = 0): Promise<void> {
  const still = () => [...running.started.values()].filter((p) => startTime(p.pid) === p.start);
  await until("what the run command started to end", Date.now() + within, async () =>
    still().length === 0 && !(await portOpen()) ? true : null,
  ).catch(() => undefined);
  const left = still();
  assert.deepEqual(
    left.map((p) => `${p.name} (${p.pid})`),
    [],
    "still running after the run command ended",
  );
  assert.equal(await portOpen(), false, `port ${port} is still open`);
}

function cleanUp(running: Partial<Running>): void {
  const { run, started } = running;
  if (run && run.exitCode === null && run.signalCode === null) process.kill(-run.pid!, "SIGKILL");
  for (const p of started?.values() ?? []) if (startTime(p.pid) === p.start) process.kill(p.pid, "SIGKILL");
}

describe("the run command", async () => {
  const busy = await portOpen();
  for (const ending of endings) {
    test(`stops what it started when ${ending.name}`, { skip: busy && `port ${port} is in use` }, async () => {
      const running: Partial<Running> = {};
      try {
        const { run, program, window, output, fresh } = await startRun(running, ending.command);
        ending.end(run, program, window);
        const status = await ended(running as Running);
        assert.equal(status, ending.status, output.join(""));
        // The wait for the fake server is quiet, and the server keeps the demo's state in the user's data folder.
        assert.doesNotMatch(output.join(""), /curl:/);
        assert.ok(existsSync(join(fresh.env.XDG_DATA_HOME!, "korvane-devserver", "state.json")), output.join(""));
        // The fake server ended with the program; it died of nothing the command would report.
        assert.doesNotMatch(output.join(""), /fake Korvane server stopped/);
        await nothingLeft(running as Running, ending.endsFirst ? endBoundMs : 0);
      } finally {
        cleanUp(running);
      }
    });
  }

  test(
    "says in one line that its fake server died, and the program runs on",
    { skip: busy && `port ${port} is in use` },
    async () => {
      const running: Partial<Running> = {};
      try {
        const { program, window, output, started } = await startRun(running);
        for (const p of started.values()) if (p.name === "node") process.kill(p.pid, "SIGKILL");
        const lines = await until("the line about the fake server", Date.now() + endBoundMs, () => {
          const about = output
            .join("")
            .split("\n")
            .filter((line) => line.includes("fake Korvane server stopped"));
          return about.length > 0 ? about : null;
        });
        assert.equal(lines.length, 1, output.join(""));
        assert.match(
          lines[0]!,
          /^run: the fake Korvane server stopped \(exit status \d+\) while the program runs; nothing answers on http:\/\/127\.0\.0\.1:8000 now$/,
        );
        assert.equal(startTime(program.pid), program.start, "the program ended with its fake server");
        execFileSync("python3", [join(repoRoot, "e2e/desktop/close-window.py"), window]);
        assert.equal(await ended(running as Running), 0, output.join(""));
        await nothingLeft(running as Running);
      } finally {
        cleanUp(running);
      }
    },
  );

  test(
    "run again while the program is open, keeps the fake server it started until Ctrl+C",
    { skip: busy && `port ${port} is in use` },
    async () => {
      const first: Partial<Running> = {};
      const again: Partial<Running> = {};
      try {
        const { window, output, started, fresh } = await startRun(first);
        for (const p of started.values()) if (p.name === "node") process.kill(p.pid, "SIGKILL");
        await until("the line about the fake server", Date.now() + endBoundMs, () =>
          output.join("").includes("fake Korvane server stopped") ? true : null,
        );
        // The same session and display: the new program hands its start to the open one and ends.
        const run = spawnRun(again, ["bash", runScript], fresh.env, "ignore");
        const said = await until("the second run to serve or end", Date.now() + startBoundMs, () => {
          noteStarted(again);
          if (again.output!.join("").includes("the program was already open")) return "serving";
          return run.exitCode !== null || run.signalCode !== null ? "ended" : null;
        });
        assert.equal(said, "serving", again.output!.join(""));
        assert.equal(await portOpen(), true, again.output!.join(""));
        assert.ok(visibleWindow(), "the open program's window is gone");
        process.kill(-run.pid!, "SIGINT");
        assert.equal(await ended(again as Running), 130, again.output!.join(""));
        await nothingLeft(again as Running);
        execFileSync("python3", [join(repoRoot, "e2e/desktop/close-window.py"), window]);
        assert.equal(await ended(first as Running), 0, output.join(""));
      } finally {
        cleanUp(again);
        cleanUp(first);
      }
    },
  );

  test(
    "run again from a session bus of its own while the program is open, opens no second window",
    { skip: busy && `port ${port} is in use` },
    async () => {
      const first: Partial<Running> = {};
      const again: Partial<Running> = {};
      try {
        const { window, output, fresh } = await startRun(first);
        // Another terminal's session: the open program is not on this bus, so only the run command can know of it.
        const run = spawnRun(again, ["dbus-run-session", "--", "bash", runScript], fresh.env, "ignore");
        const programs = () => [...again.started!.values()].filter((p) => p.name === "korvane").map((p) => p.pid);
        await until("the second run to end or start a program", Date.now() + startBoundMs, () => {
          noteStarted(again);
          return run.exitCode !== null || run.signalCode !== null || programs().length > 0 ? true : null;
        });
        assert.deepEqual(programs(), [], "the second run started a program");
        assert.equal(run.exitCode, 0, again.output!.join(""));
        assert.match(
          again.output!.join(""),
          /^run: the program is already open from another run command, with a server on http:\/\/127\.0\.0\.1:8000; nothing started$/m,
        );
        assert.deepEqual(visibleWindows(), [window]);
        assert.equal(await portOpen(), true, "the open program's fake server ended");
        execFileSync("python3", [join(repoRoot, "e2e/desktop/close-window.py"), window]);
        assert.equal(await ended(first as Running), 0, output.join(""));
        await nothingLeft(first as Running);
      } finally {
        cleanUp(again);
        cleanUp(first);
      }
    },
  );
});
