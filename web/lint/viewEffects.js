// Views call no command and no server. A view (a .tsx module) may not use a value that comes from
// client/ or that is an effect, however many modules re-export it on the way. A value defined in a
// plain module (not a view, hook `use*.ts` or store `*Store.ts`) is an effect when its definition uses
// a value of client/ or another effect, directly or through the module's own functions. What a value
// is follows from the code, so there is no list of modules to join.
import { existsSync, readFileSync, statSync } from "node:fs";
import { basename, dirname, relative, resolve } from "node:path";
import { parse } from "@typescript-eslint/typescript-estree";

const parsed = new Map();

function moduleOf(file) {
  const mtime = statSync(file).mtimeMs;
  const cached = parsed.get(file);
  if (cached && cached.mtime === mtime) return cached.module;
  // A root of its own: the lint runs over several tsconfig roots, which the parser will not choose between.
  const ast = parse(readFileSync(file, "utf8"), { jsx: file.endsWith(".tsx"), tsconfigRootDir: dirname(file) });
  const module = readModule(ast);
  parsed.set(file, { mtime, module });
  return module;
}

// The bindings a module imports and exports, by name.
export function readModule(ast) {
  const module = {
    imports: new Map(), // local name → { source, imported, isType }
    reexports: new Map(), // exported name → { source, imported, isType }
    starSources: [],
    exports: new Map(), // exported name → local name
    typeNames: new Set(),
    // top-level name → { names: identifiers its definition uses, sources: modules it imports at run time }
    uses: new Map(),
  };
  const define = (name, node) => module.uses.set(name, usesOf(node));
  const declare = (declaration, exported) => {
    if (!declaration) return;
    if (declaration.type === "TSTypeAliasDeclaration" || declaration.type === "TSInterfaceDeclaration") {
      module.typeNames.add(declaration.id.name);
    }
    const names = [];
    if (declaration.type === "VariableDeclaration") {
      for (const item of declaration.declarations) {
        for (const name of boundNames(item.id)) {
          names.push(name);
          define(name, item.init);
        }
      }
    } else if (declaration.id && !module.typeNames.has(declaration.id.name)) {
      names.push(declaration.id.name);
      define(declaration.id.name, declaration);
    }
    if (exported) for (const name of names) module.exports.set(name, name);
  };
  for (const statement of ast.body) {
    if (statement.type === "ImportDeclaration") {
      for (const specifier of statement.specifiers) {
        module.imports.set(specifier.local.name, {
          source: statement.source.value,
          imported:
            specifier.type === "ImportNamespaceSpecifier"
              ? "*"
              : specifier.type === "ImportDefaultSpecifier"
                ? "default"
                : nameOf(specifier.imported),
          isType: statement.importKind === "type" || specifier.importKind === "type",
        });
      }
    } else if (statement.type === "ExportNamedDeclaration") {
      if (statement.source) {
        for (const specifier of statement.specifiers) {
          module.reexports.set(nameOf(specifier.exported), {
            source: statement.source.value,
            imported: nameOf(specifier.local),
            isType: statement.exportKind === "type" || specifier.exportKind === "type",
          });
        }
      } else {
        declare(statement.declaration, true);
        for (const specifier of statement.specifiers) {
          module.exports.set(nameOf(specifier.exported), nameOf(specifier.local));
        }
      }
    } else if (statement.type === "ExportAllDeclaration") {
      if (statement.exported) {
        module.reexports.set(nameOf(statement.exported), {
          source: statement.source.value,
          imported: "*",
          isType: statement.exportKind === "type",
        });
      } else module.starSources.push(statement.source.value);
    } else if (statement.type === "ExportDefaultDeclaration") {
      const declaration = statement.declaration;
      const local = declaration.type === "Identifier" ? declaration.name : (declaration.id?.name ?? "default");
      module.exports.set("default", local);
      if (local !== declaration.name) define(local, declaration);
    } else {
      declare(statement, false);
    }
  }
  return module;
}

function nameOf(node) {
  return node.type === "Identifier" ? node.name : node.value;
}

function boundNames(pattern) {
  if (!pattern) return [];
  if (pattern.type === "Identifier") return [pattern.name];
  if (pattern.type === "ObjectPattern")
    return pattern.properties.flatMap((item) => boundNames(item.value ?? item.argument));
  if (pattern.type === "ArrayPattern") return pattern.elements.flatMap(boundNames);
  if (pattern.type === "AssignmentPattern") return boundNames(pattern.left);
  if (pattern.type === "RestElement") return boundNames(pattern.argument);
  return [];
}

// The names a definition reads (a name its own scope shadows counts too: the rule errs on the safe side)
// and the modules it imports at run time. Types are skipped.
const typeKeys = new Set(["typeAnnotation", "typeParameters", "typeArguments", "returnType", "parent"]);
function usesOf(node) {
  const names = new Set();
  const sources = [];
  const walk = (item, key) => {
    if (!item || typeof item.type !== "string") return;
    if (item.type.startsWith("TS") && !/^TS(As|NonNull|Satisfies|Instantiation)Expression$/.test(item.type)) return;
    if (item.type === "Identifier" && key !== "property" && key !== "key") names.add(item.name);
    if (item.type === "ImportExpression" && item.source.type === "Literal") sources.push(item.source.value);
    for (const [childKey, value] of Object.entries(item)) {
      if (typeKeys.has(childKey)) continue;
      // A computed member or key is read; a plain one is a name, not a use.
      const asKey = (childKey === "property" || childKey === "key") && item.computed ? "expression" : childKey;
      if (Array.isArray(value)) for (const child of value) walk(child, asKey);
      else if (value && typeof value === "object") walk(value, asKey);
    }
  };
  walk(node, "root");
  return { names, sources };
}

// The module file a relative specifier names; null for packages and for files that are not modules.
function resolveSpecifier(from, specifier) {
  if (typeof specifier !== "string" || !specifier.startsWith(".")) return null;
  const base = resolve(dirname(from), specifier);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`]) {
    if (/\.tsx?$/.test(candidate) && existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  }
  return null;
}

export function kindOf(root, file) {
  const path = relative(root, file);
  if (path.startsWith("client/")) return "client";
  if (file.endsWith(".tsx")) return "view";
  const name = basename(file);
  if (/^use[A-Z0-9]/.test(name)) return "hook";
  if (/Store\.ts$/.test(name)) return "store";
  return "module";
}

// Where a module's export is defined: { file, name, isType }; file is null for a package.
function originOf(file, name, seen = new Set()) {
  const key = `${file}#${name}`;
  if (seen.has(key)) return { file, name, isType: false };
  seen.add(key);
  const module = moduleOf(file);
  const reexport = module.reexports.get(name);
  if (reexport) return follow(file, reexport, seen);
  if (module.exports.has(name)) {
    const local = module.exports.get(name);
    const imported = module.imports.get(local);
    if (imported) return follow(file, imported, seen);
    return { file, name: local, isType: module.typeNames.has(local) };
  }
  for (const source of module.starSources) {
    const target = resolveSpecifier(file, source);
    if (target && exportsName(target, name, new Set())) return originOf(target, name, seen);
  }
  return { file, name, isType: false };
}

// An imported or re-exported binding to where it is defined; a namespace is its whole module ("*").
function follow(file, binding, seen = new Set()) {
  const target = resolveSpecifier(file, binding.source);
  if (binding.isType) return { file: target, name: binding.imported, isType: true };
  if (!target) return { file: null, name: binding.imported, isType: false };
  if (binding.imported === "*") return { file: target, name: "*", isType: false };
  return originOf(target, binding.imported, seen);
}

function exportsName(file, name, seen) {
  if (seen.has(file)) return false;
  seen.add(file);
  const module = moduleOf(file);
  if (module.reexports.has(name) || module.exports.has(name)) return true;
  return module.starSources.some((source) => {
    const target = resolveSpecifier(file, source);
    return target !== null && exportsName(target, name, seen);
  });
}

// Whether a value is an effect. Every value of client/ is; a view's, a hook's or a store's is not (views
// may use hooks and stores: effects live there); a plain module's is when its definition uses one.
function isEffect(root, origin, effects) {
  if (!origin.file || origin.isType) return false;
  const kind = kindOf(root, origin.file);
  if (kind === "client") return true;
  if (kind !== "module") return false;
  const key = `${origin.file}#${origin.name}`;
  if (effects.has(key)) return effects.get(key);
  effects.set(key, false);
  const module = moduleOf(origin.file);
  const definitions = origin.name === "*" ? [...module.uses.keys()] : [origin.name];
  const effect = definitions.some((name) => usesAnEffect(root, origin.file, module, module.uses.get(name), effects));
  effects.set(key, effect);
  return effect;
}

function usesAnEffect(root, file, module, uses, effects) {
  if (!uses) return false;
  for (const source of uses.sources) {
    const target = resolveSpecifier(file, source);
    if (target && isEffect(root, { file: target, name: "*", isType: false }, effects)) return true;
  }
  for (const name of uses.names) {
    const imported = module.imports.get(name);
    if (imported) {
      if (isEffect(root, follow(file, imported), effects)) return true;
    } else if (module.uses.has(name) && isEffect(root, { file, name, isType: false }, effects)) return true;
  }
  return false;
}

export const viewEffectsRule = {
  meta: {
    type: "problem",
    schema: [{ type: "object", properties: { root: { type: "string" } }, additionalProperties: false }],
    messages: {
      effect:
        "Views call no command and no server: `{{name}}` of {{from}} reaches client/; call it from a hook or a store.",
    },
  },
  create(context) {
    const root = context.options[0]?.root ?? context.cwd;
    const file = context.filename;
    const effects = new Map();
    const check = (node, name, origin) => {
      if (isEffect(root, origin, effects)) {
        context.report({ node, messageId: "effect", data: { name, from: relative(root, origin.file) } });
      }
    };
    return {
      ImportDeclaration(node) {
        if (node.importKind === "type") return;
        const target = resolveSpecifier(file, node.source.value);
        // A direct import of client/ is the floors' rule's to report.
        if (!target || kindOf(root, target) === "client") return;
        if (node.specifiers.length === 0) check(node, "*", { file: target, name: "*", isType: false });
        for (const specifier of node.specifiers) {
          if (specifier.importKind === "type") continue;
          if (specifier.type === "ImportNamespaceSpecifier") {
            check(specifier, "*", { file: target, name: "*", isType: false });
            continue;
          }
          const imported = specifier.type === "ImportDefaultSpecifier" ? "default" : nameOf(specifier.imported);
          check(specifier, imported, originOf(target, imported));
        }
      },
      ImportExpression(node) {
        if (node.source.type !== "Literal") return;
        const target = resolveSpecifier(file, node.source.value);
        if (target) check(node, "*", { file: target, name: "*", isType: false });
      },
    };
  },
};
