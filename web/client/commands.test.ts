// @vitest-environment node
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { commandTable } from "./commands";

const nativeLib = join(__dirname, "../../native/src/lib");

// Every name the native side registers as a command row, as its sources spell it.
function nativeCommandNames(): Set<string> {
  const sources = [join(nativeLib, "command_install.cpp")];
  for (const file of readdirSync(join(nativeLib, "commands"))) {
    if (file.endsWith(".cpp")) sources.push(join(nativeLib, "commands", file));
  }
  const names = new Set<string>();
  for (const source of sources) {
    for (const match of readFileSync(source, "utf8").matchAll(/_row\(\s*"([a-z][a-z0-9_]*)"/g)) names.add(match[1]!);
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
});
