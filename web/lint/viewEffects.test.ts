import { Linter } from "eslint";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import tseslint from "typescript-eslint";
import { afterAll, describe, expect, it } from "vitest";
import { viewEffectsRule } from "./viewEffects.js";

// A small page: a client, a pure module, an effect module with a pure function beside its commands,
// and the ways a value can travel (re-exports, relays, hooks and what they return, stores, index
// modules, dynamic imports).
const files: Record<string, string> = {
  "client/service.ts": 'export function knowledgeTree() { return fetch("/tree"); }',
  "client/paths.ts": "export const encode = (path: string) => path;",
  "area/rules.ts": 'export function isOpen(value: string) { return value === "open"; }',
  "area/commands.ts": [
    'import { knowledgeTree } from "../client/service";',
    'import { encode } from "../client/paths";',
    "export type Shape = { path: string };",
    "export function list() { return knowledgeTree(); }",
    "export function label(text: string) { return text.trim(); }",
    "export const encoded = { value: encode };",
    "function helper() { return list(); }",
    "export const viaHelper = () => helper();",
  ].join("\n"),
  "area/reexport.ts": 'export { knowledgeTree } from "../client/service";\nexport * from "./commands";',
  "area/relay.ts": 'import { list } from "./commands";\nexport { list };\nexport const named = list;',
  "area/useThing.ts": [
    'import { list } from "./commands";',
    "export function useThing() { return list; }",
    'export { knowledgeTree } from "../client/service";',
  ].join("\n"),
  "area/useActions.ts": [
    'import { useCallback, useMemo, useState } from "react";',
    'import { label, list } from "./commands";',
    "export function useOwnAction() {",
    "  const refresh = useCallback(async () => { await list(); await list(); }, []);",
    "  function again() { return list(); }",
    "  return { refresh, again, label };",
    "}",
    "export function useHandedObject() { return { list }; }",
    "export function useLocalAlias() { const commands = { list }; const chosen = commands; return chosen; }",
    "export const useMemoised = () => useMemo(() => ({ list }), []);",
    "export function useForwarder() { return { run: (path: string) => list(path) }; }",
    "export function useWrappedCallback() { return useCallback(list, []); }",
    "export function useHeld() { const [held] = useState(() => ({ list })); return held; }",
    "export function useOtherHook() { const handed = useHandedObject(); return handed.list; }",
    "export function useData() { return list(); }",
  ].join("\n"),
  "area/thingStore.ts": [
    'import { list } from "./commands";',
    "export const refresh = () => list();",
    "export const actions = { list };",
  ].join("\n"),
  "area/index.ts": 'export { label, list } from "./commands";\nexport { isOpen } from "./rules";',
  "area/printer.ts": 'export const print = () => import("./commands");',
  "area/Row.tsx": "export function Row() { return null; }",
  "area/deep/inner.ts": 'export * from "../commands";',
  "area/deep/middle.ts": 'export * from "./inner";',
  "area/deep/outer.ts": 'export * from "./middle";',
};

const root = mkdtempSync(join(tmpdir(), "view-effects-"));
for (const [path, text] of Object.entries(files)) {
  mkdirSync(dirname(join(root, path)), { recursive: true });
  writeFileSync(join(root, path), text);
}
afterAll(() => rmSync(root, { recursive: true, force: true }));

const linter = new Linter({ configType: "flat", cwd: root });
const config: Linter.Config[] = [
  {
    files: ["**/*.tsx"],
    languageOptions: { parser: tseslint.parser as Linter.Parser },
    plugins: { korvane: { rules: { "view-effects": viewEffectsRule } } },
    rules: { "korvane/view-effects": ["error", { root }] },
  },
];

function reported(view: string): string[] {
  const messages = linter.verify(view, config, { filename: join(root, "area/View.tsx") });
  return messages.map((message) => (message.ruleId ? message.message.split("`")[1]! : message.message));
}

describe("views reach no effect", () => {
  it.each<[string, string, string[]]>([
    ["a pure module", 'import { isOpen } from "./rules";', []],
    ["another view", 'import { Row } from "./Row";', []],
    ["a command of an effect module", 'import { list } from "./commands";', ["list"]],
    ["a pure function of an effect module", 'import { label } from "./commands";', []],
    ["a value holding a client value", 'import { encoded } from "./commands";', ["encoded"]],
    ["a command reached through a local helper", 'import { viaHelper } from "./commands";', ["viaHelper"]],
    ["types", 'import type { Shape } from "./commands";\nimport { type Shape as S } from "./commands";', []],
    ["a re-export of client/", 'import { knowledgeTree } from "./reexport";', ["knowledgeTree"]],
    ["a command through export *", 'import { list, label } from "./reexport";', ["list"]],
    ["a command through an export * inside an export *", 'import { list } from "./deep/outer";', ["list"]],
    ["a relayed command and a value made of it", 'import { list, named } from "./relay";', ["list", "named"]],
    ["a hook that returns a command", 'import { useThing } from "./useThing";', ["useThing"]],
    ["a hook's own actions beside a pure value", 'import { useOwnAction } from "./useActions";', []],
    ["a hook returning its data", 'import { useData } from "./useActions";', []],
    [
      "hooks that hand a command on",
      [
        "import { useHandedObject, useLocalAlias, useMemoised } from './useActions';",
        "import { useForwarder, useWrappedCallback, useHeld, useOtherHook } from './useActions';",
      ].join("\n"),
      [
        "useHandedObject",
        "useLocalAlias",
        "useMemoised",
        "useForwarder",
        "useWrappedCallback",
        "useHeld",
        "useOtherHook",
      ],
    ],
    ["client/ re-exported by a hook", 'import { knowledgeTree } from "./useThing";', ["knowledgeTree"]],
    ["a store's operation", 'import { refresh } from "./thingStore";', []],
    ["a store value holding a command", 'import { actions } from "./thingStore";', ["actions"]],
    ["an index module's command beside its pure values", 'import { isOpen, label, list } from ".";', ["list"]],
    ["a namespace of an effect module", 'import * as commands from "./commands";', ["*"]],
    ["a namespace of a pure module", 'import * as rules from "./rules";', []],
    ["an effect module loaded on demand", 'export const load = () => import("./commands");', ["*"]],
    ["a value that loads an effect module", 'import { print } from "./printer";', ["print"]],
    ["a package", 'import { useState } from "react";', []],
  ])("%s", (_name, view, names) => {
    expect(reported(view)).toEqual(names);
  });
});
