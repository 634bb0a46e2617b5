// The processes a driver started (the program and its web processes), read
// from /proc: CPU time and memory.
import { readdirSync, readFileSync } from "node:fs";

export type ProcessEntry = { pid: number; name: string };

export function descendants(root: number): ProcessEntry[] {
  const parents = new Map<number, number[]>();
  const names = new Map<number, string>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      names.set(Number(entry), name);
      parents.set(ppid, [...(parents.get(ppid) ?? []), Number(entry)]);
    } catch {
      // Gone meanwhile.
    }
  }
  const out: ProcessEntry[] = [];
  const walk = (pid: number) => {
    for (const child of parents.get(pid) ?? []) {
      out.push({ pid: child, name: names.get(child) ?? "" });
      walk(child);
    }
  };
  walk(root);
  return out;
}

// The program and its web processes below the driver.
export function programProcesses(driverPid: number, program = "korvane"): ProcessEntry[] {
  return descendants(driverPid).filter((p) => p.name === program || p.name.startsWith("WebKitWebProces"));
}

// User and system CPU time of the processes so far, in clock ticks (1/100 s).
export function cpuTicks(processes: ProcessEntry[]): number {
  let ticks = 0;
  for (const { pid } of processes) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // Gone meanwhile.
    }
  }
  return ticks;
}

// Time a thread has spent on a CPU so far, in milliseconds (the scheduler's own count, in nanoseconds): a
// busy machine delays a thread's work more than it lengthens it.
export function threadCpuMs(pid: number, tid = pid): number {
  return Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, "utf8").split(" ")[0]) / 1e6;
}

export function memoryMiB(pid: number): { peak: number; now: number } {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const kb = (key: string) => Number(new RegExp(`${key}:\\s+(\\d+)`).exec(status)?.[1] ?? 0);
  return { peak: Math.round(kb("VmHWM") / 1024), now: Math.round(kb("VmRSS") / 1024) };
}
