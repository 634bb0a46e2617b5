// @vitest-environment node
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { pageEvents } from "./events";

const nativeSources = join(__dirname, "../../native/src");

function sourcesUnder(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sourcesUnder(path);
    return entry.name.endsWith(".h") ? [path] : [];
  });
}

// Each event of the native table: its name and the record its payload is.
function nativeEvents(): Map<string, string> {
  const text = readFileSync(join(nativeSources, "base/page_events.h"), "utf8");
  return new Map([...text.matchAll(/PageEvent<(\w+)> \w+ \{ "([^"]+)" \}/g)].map((m) => [m[2]!, m[1]!]));
}

// The JSON keys of a native record, from its field table wherever it is declared.
function nativeRecordKeys(record: string): string[] {
  for (const file of sourcesUnder(nativeSources)) {
    const text = readFileSync(file, "utf8");
    const declared = new RegExp(`struct ${record} \\{([\\s\\S]*?)\\n\\};`).exec(text);
    if (declared) return [...declared[1]!.matchAll(/field\(&\w+::\w+, "(\w+)"\)/g)].map((m) => m[1]!).sort();
  }
  throw new Error(`no native record ${record}`);
}

const pageSource = readFileSync(join(__dirname, "events.ts"), "utf8");

// Each event of the page table as its source declares it: the name and the payload type.
function pageEventTypes(): Map<string, string> {
  return new Map([...pageSource.matchAll(/event<(\w+)>\("([^"]+)"\)/g)].map((m) => [m[2]!, m[1]!]));
}

function pageTypeKeys(type: string): string[] {
  const declared = new RegExp(`export type ${type} = \\{([^}]*)\\}`).exec(pageSource);
  if (!declared) throw new Error(`no page type ${type}`);
  return [...declared[1]!.matchAll(/(\w+):/g)].map((m) => m[1]!).sort();
}

describe("the page's event table", () => {
  it("names exactly the events the native table sends", () => {
    const names = Object.values(pageEvents).map((event) => event.name);
    expect(names.sort()).toEqual([...nativeEvents().keys()].sort());
    expect(names.length).toBeGreaterThan(0);
  });

  it("gives each event the payload the native side writes", () => {
    const types = pageEventTypes();
    for (const [name, record] of nativeEvents()) {
      const type = types.get(name);
      expect(type, name).toBeDefined();
      expect(pageTypeKeys(type!), name).toEqual(nativeRecordKeys(record));
    }
  });
});
