// @vitest-environment node
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { commandTable } from "./commands";
import { shellCommands } from "./shellBridge";

const nativeLib = join(__dirname, "../../native/src/lib");

// Every name the native side registers as a command row, as its sources spell it.
function nativeCommandNames(): Set<string> {
  const sources = [join(nativeLib, "command_install.cpp")];
  for (const file of readdirSync(join(nativeLib, "commands"))) {
    if (file.endsWith(".cpp")) sources.push(join(nativeLib, "commands", file));
  }
  const names = new Set<string>();
  for (const source of sources) {
    for (const match of readFileSync(source, "utf8").matchAll(/[_.]row\(\s*(?:\w+,\s*)?"([a-z][a-z0-9_]*)"/g))
      names.add(match[1]!);
  }
  return names;
}

// The native catalogue of every command: name, then its argument keys with their kinds, in order.
function nativeCatalogue(): Map<string, [string, string][]> {
  const text = readFileSync(join(__dirname, "../../native/tests/lib/command_catalogue.h"), "utf8");
  const entries = new Map<string, [string, string][]>();
  for (const row of text.matchAll(/\{ "([a-z_]+)", (?:true|false), \{(.*?)\}, "[^"]+", "[^"]+" \},\n/g)) {
    const args = [...row[2]!.matchAll(/\{ "(\w+)", "([^"]+)" \}/g)].map(
      (arg) => [arg[1]!, arg[2]!] as [string, string],
    );
    entries.set(row[1]!, args);
  }
  return entries;
}

// The shell's own commands the native side builds a handler for, as the page names them.
function nativeShellCommandNames(): Set<string> {
  const text = readFileSync(join(nativeLib, "commands", "shell.cpp"), "utf8");
  return new Set([...text.matchAll(/shell_row\(\s*"([a-z]+\|[a-z_]+)"/g)].map((match) => `plugin:${match[1]!}`));
}

function pageSources(folder: string): string[] {
  const files: string[] = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) files.push(...pageSources(path));
    else if (/\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name)) files.push(path);
  }
  return files;
}

// The command name of every direct invokeDesktop call in the page's sources ("file: name"); a name
// that is neither a text nor one of shellCommands is given as it is written, so that it fails.
function directDesktopCalls(): string[] {
  const shellNames: Record<string, string> = shellCommands;
  const calls: string[] = [];
  for (const file of pageSources(join(__dirname, ".."))) {
    const text = readFileSync(file, "utf8");
    for (const match of text.matchAll(/invokeDesktop\(\s*([^,)]+)[,)]/g)) {
      const argument = match[1]!.trim();
      const where = file.slice(join(__dirname, "..").length + 1);
      // The definition itself, and the typed table's one call (checked above).
      if (where === "client/runtime.ts" && argument === "name: string") continue;
      if (where === "client/invoke.ts" && argument === "name") continue;
      const literal = /^"([^"]+)"$/.exec(argument);
      const shell = /^shellCommands\.(\w+)$/.exec(argument);
      calls.push(`${where}: ${literal ? literal[1]! : shell ? (shellNames[shell[1]!] ?? argument) : argument}`);
    }
  }
  return calls;
}

describe("the page's command table", () => {
  it("names exactly the commands the native table registers", () => {
    const native = [...nativeCommandNames()].sort();
    expect(native.length).toBeGreaterThan(90);
    expect(Object.keys(commandTable).sort()).toEqual(native);
  });

  it("gives every command the argument keys and kinds the native side reads", () => {
    const catalogue = nativeCatalogue();
    const page = Object.entries(commandTable).map(([name, entry]) => [
      name,
      Object.entries(entry.args).map(([key, kind]) => [key, kind.name]),
    ]);
    expect(Object.fromEntries(page)).toEqual(Object.fromEntries(catalogue));
  });

  it("sends directly only commands the native side builds", () => {
    const native = new Set([...nativeCommandNames(), ...nativeShellCommandNames()]);
    expect(native).toContain("plugin:opener|open_url");
    const calls = directDesktopCalls();
    expect(calls.length).toBeGreaterThan(8);
    expect(calls.filter((call) => !native.has(call.slice(call.indexOf(": ") + 2)))).toEqual([]);
  });
});
