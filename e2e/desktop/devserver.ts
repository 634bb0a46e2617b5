// The fake Korvane server on an ephemeral port, in a process group of its own.
import { spawn, type ChildProcess } from "node:child_process";
import { fileURLToPath } from "node:url";

// Not taken from ./program, which starts this server: the two would import each other.
const repoRoot = fileURLToPath(new URL("../..", import.meta.url));

export type RunningDevServer = { url: string; stop: () => void };

export function startDevServer(): Promise<RunningDevServer> {
  const child: ChildProcess = spawn(
    "npm",
    ["exec", "--workspace", "devserver", "--", "tsx", "src/main.ts", "--port", "0", "--test"],
    { cwd: repoRoot, stdio: ["ignore", "pipe", "inherit"], detached: true },
  );
  const stop = () => {
    try {
      if (child.pid) process.kill(-child.pid, "SIGTERM");
    } catch {
      // Already gone.
    }
  };
  return new Promise((done, fail) => {
    let output = "";
    const timer = setTimeout(() => {
      stop();
      fail(new Error(`devserver did not start: ${output}`));
    }, 60_000);
    child.stdout?.on("data", (chunk: Buffer) => {
      output += chunk.toString();
      const match = /devserver listening on (http:\/\/\S+)/.exec(output);
      if (match?.[1]) {
        clearTimeout(timer);
        done({ url: match[1], stop });
      }
    });
    child.on("exit", (code) => fail(new Error(`devserver exited with ${code}: ${output}`)));
  });
}
