import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";
import { viewEffectsRule } from "./lint/viewEffects.js";

// The page's floors, top to bottom: the root (shell/: AppRoot, routes, layout) → the areas → the
// shared floor (shared/: stores, session, view parts) → pure modules and client/. Imports point down;
// an area reaches another only through that area's index module (`../chat`, never `../chat/x`).
const areas = ["auth", "chat", "knowledge", "documents", "settings", "dictation"];

// The other areas each area uses. The uses point one way (checked here), so no import circle runs
// between areas; an area that needs something of one it may not use moves that thing down to shared/.
const areaUses = {
  auth: [],
  dictation: [],
  documents: [],
  knowledge: ["documents"],
  chat: ["knowledge", "documents", "dictation"],
  settings: ["auth", "dictation"],
};
function assertOneWay(uses) {
  const done = new Set();
  const visit = (area, path) => {
    if (path.includes(area)) throw new Error(`The areas' uses run in a circle: ${[...path, area].join(" → ")}`);
    if (done.has(area)) return;
    for (const used of uses[area]) visit(used, [...path, area]);
    done.add(area);
  };
  for (const area of Object.keys(uses)) visit(area, []);
}
assertOneWay(areaUses);

const rootImport = {
  regex: "^(\\.\\./)+shell(/|$)",
  message: "Only the root imports the root: move what is shared into shared/.",
};
const clientImport = (message) => ({ regex: "^(\\.\\./)+client(/|$)", message });
// The bridge call without a type is client/'s own: everything else calls a typed wrapper.
const bridgeCall = {
  regex: "(^|/)client/runtime$",
  importNames: ["invokeDesktop"],
  message: "Call the command's typed wrapper (client/wrappers/, one module per area; client/shellBridge.ts).",
};
const reactImport = {
  group: ["react", "react-dom", "react-dom/*", "react-router"],
  message: "Pure modules hold no React: state goes through a store, views through a hook.",
};
const areaInternals = (others) => ({
  regex: `^(\\.\\./)+(${others.join("|")})/`,
  message: "Reach another area through its index module.",
});

// The areas this area does not use, whatever the module.
const unusedAreas = (area) => {
  const unused = areas.filter((other) => other !== area && !areaUses[area].includes(other));
  if (unused.length === 0) return null;
  return {
    regex: `^(\\.\\./)+(${unused.join("|")})(/|$)`,
    message: `${area}/ uses ${areaUses[area].length ? `only ${areaUses[area].join(", ")}` : "no other area"}: move what is shared into shared/.`,
  };
};

// Not even a type: what the shared floor and an area both need lives on the shared floor.
const sharedAreaImport = {
  regex: `^(\\.\\./)+(${areas.join("|")})(/|$)`,
  message: "The shared floor sits below the areas.",
};

const restrict = (...patterns) => ({
  "no-restricted-imports": ["error", { patterns: [bridgeCall, ...patterns.filter(Boolean)] }],
});

const tests = ["**/*.test.ts", "**/*.test.tsx", "**/testSupport/**", "test/**"];

export default tseslint.config(
  { ignores: ["dist"] },
  {
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    files: ["**/*.{ts,tsx}"],
    languageOptions: {
      ecmaVersion: 2022,
      globals: globals.browser,
      parserOptions: { tsconfigRootDir: import.meta.dirname },
    },
    plugins: { "react-hooks": reactHooks },
    rules: { ...reactHooks.configs.recommended.rules },
  },
  {
    // The script the desktop shell injects into the page, type-checked through JSDoc.
    extends: [js.configs.recommended],
    files: ["shell/bridge/**/*.js"],
    languageOptions: { ecmaVersion: 2022, sourceType: "module", globals: globals.browser },
  },
  // One block per area: no root, no other area's internals. Views (components) call no command.
  ...areas.flatMap((area) => {
    const others = areas.filter((other) => other !== area);
    return [
      {
        files: [`${area}/**/*.ts`],
        ignores: tests,
        rules: restrict(rootImport, areaInternals(others), unusedAreas(area)),
      },
      {
        files: [`${area}/**/*.tsx`],
        ignores: tests,
        rules: restrict(
          rootImport,
          areaInternals(others),
          unusedAreas(area),
          clientImport("Views reach commands through their area's store or hook."),
        ),
      },
      {
        // Plain modules: everything but hooks, stores and index modules. Those that use client/ are
        // effect modules, which views cannot reach (lint/viewEffects.js).
        files: [`${area}/**/*.ts`],
        ignores: [...tests, "**/use*.ts", "**/*Store.ts", "**/index.ts"],
        rules: restrict(rootImport, areaInternals(others), unusedAreas(area), reactImport),
      },
    ];
  }),
  {
    files: ["shared/**/*.ts", "shared/**/*.tsx"],
    ignores: tests,
    rules: restrict(rootImport, sharedAreaImport),
  },
  {
    // The outlet context module is the router's hook for the route pages.
    files: ["shared/**/*.ts"],
    ignores: [...tests, "**/use*.ts", "shared/appOutletContext.ts"],
    rules: restrict(rootImport, { ...reactImport, allowTypeImports: true }, sharedAreaImport),
  },
  {
    files: ["shared/**/*.tsx"],
    ignores: tests,
    rules: restrict(rootImport, clientImport("Views reach commands through a store or hook."), sharedAreaImport),
  },
  {
    // The bottom floor: no React, nothing of the page above it.
    files: ["client/**/*.ts"],
    ignores: tests,
    rules: restrict(reactImport, { regex: "^\\.\\./", message: "client/ is the bottom floor." }),
  },
  {
    // The wrappers reach the rest of client/ one folder up, and nothing above it.
    files: ["client/wrappers/*.ts"],
    ignores: tests,
    rules: restrict(reactImport, { regex: "^\\.\\./\\.\\./", message: "client/ is the bottom floor." }),
  },
  {
    // The areas' and the shared floor's views: effects live in hooks and stores. The root (shell/,
    // main.tsx) is where the program's background work starts and the areas' channels are handed to
    // the session, so it is not held to this.
    files: [...areas.map((area) => `${area}/**/*.tsx`), "shared/**/*.tsx"],
    ignores: tests,
    plugins: { korvane: { rules: { "view-effects": viewEffectsRule } } },
    rules: { "korvane/view-effects": ["error", { root: import.meta.dirname }] },
  },
  {
    // The root composes the areas through their index modules.
    files: ["shell/**/*.ts", "shell/**/*.tsx", "main.tsx"],
    ignores: tests,
    rules: restrict(areaInternals(areas)),
  },
);
