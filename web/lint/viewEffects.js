// Views call no command and no server. A view (a .tsx module) may not use a value that comes from
// client/ or that is an effect, however many modules re-export it on the way. A value defined in a
// plain module (not a view, hook `use*.ts` or store `*Store.ts`) is an effect when its definition uses
// a value of client/ or another effect, directly or through the module's own functions.
// Hooks and stores own effects: a function they write themselves is an action views may call, since
// the sequence it runs lives in the owner. What they hand on unwritten is judged as itself: a hook that
// returns an effect (bare, in an object or array, through a local name, useMemo or useState, or in a
// function that only passes its parameters on) is that effect, and so is a store value that is one.
// What a value is follows from the code, so there is no list of modules to join.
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
    // top-level name → { names: identifiers of what the value hands on as it is, sources: [] }; for a
    // hook, what it returns. Hooks and stores are judged by this.
    handsOn: new Map(),
  };
  const define = (name, node) => {
    module.uses.set(name, usesOf(node));
    module.handsOn.set(name, { names: handedOn(name, node), sources: [] });
  };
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

const isHookName = (name) => /^use[A-Z0-9]/.test(name);
const isFunction = (node) =>
  node?.type === "ArrowFunctionExpression" ||
  node?.type === "FunctionExpression" ||
  node?.type === "FunctionDeclaration";

// The names a top-level value of a hook or store module hands on: a hook's returned values, a function's
// nothing (it is the owner's own action, unless it only forwards), anything else its own value.
function handedOn(name, node) {
  const names = new Set();
  if (isFunction(node) && isHookName(name)) {
    for (const value of returnedBy(node)) exposed(value, localsOf(node), names);
  } else exposed(node, new Map(), names);
  return names;
}

// The expressions a function returns, without those of the functions inside it.
function returnedBy(fn) {
  if (fn.body?.type !== "BlockStatement") return fn.body ? [fn.body] : [];
  const values = [];
  walkOwnBody(fn.body, (item) => {
    if (item.type === "ReturnStatement" && item.argument) values.push(item.argument);
  });
  return values;
}

// A function's own local names → what they were set to (a function declared there counts as its own).
function localsOf(fn) {
  const locals = new Map();
  if (fn.body?.type !== "BlockStatement") return locals;
  walkOwnBody(fn.body, (item) => {
    if (item.type === "VariableDeclarator") {
      // A destructured name is a part of its initializer, which is judged whole.
      for (const local of boundNames(item.id)) locals.set(local, item.init);
    } else if (item.type === "FunctionDeclaration" && item.id) locals.set(item.id.name, item);
  });
  return locals;
}

function walkOwnBody(item, visit) {
  if (!item || typeof item.type !== "string") return;
  visit(item);
  for (const [key, value] of Object.entries(item)) {
    if (key === "parent") continue;
    for (const child of Array.isArray(value) ? value : [value]) {
      if (!child || typeof child.type !== "string") continue;
      if (isFunction(child)) visit(child);
      else walkOwnBody(child, visit);
    }
  }
}

// A function that takes parameters only to pass them, in order, to one call is that call's callee.
// One that takes none chose its call itself.
function forwardedCallee(fn) {
  if (fn.params.length === 0) return null;
  let body = fn.body;
  if (body?.type === "BlockStatement") {
    if (body.body.length !== 1) return null;
    const [statement] = body.body;
    body = statement.type === "ReturnStatement" ? statement.argument : statement.expression;
  }
  if (body?.type === "AwaitExpression") body = body.argument;
  if (body?.type !== "CallExpression") return null;
  const parameters = fn.params.map((param) =>
    param.type === "RestParameter" || param.type === "RestElement" ? param.argument : param,
  );
  if (parameters.some((param) => param.type !== "Identifier")) return null;
  if (body.arguments.length !== parameters.length) return null;
  const passed = body.arguments.every((argument, index) => {
    const value = argument.type === "SpreadElement" ? argument.argument : argument;
    return value.type === "Identifier" && value.name === parameters[index].name;
  });
  return passed ? body.callee : null;
}

// Adds the outside names an expression hands on as they are. A call's result is data, except a hook's
// (which is what that hook hands on) and React's holders (what they hold); useCallback is its function.
function exposed(node, locals, names, seen = new Set()) {
  if (!node) return;
  switch (node.type) {
    case "Identifier": {
      if (!locals.has(node.name)) {
        names.add(node.name);
        return;
      }
      if (seen.has(node.name)) return;
      seen.add(node.name);
      const value = locals.get(node.name);
      exposed(value, locals, names, seen);
      return;
    }
    case "ObjectExpression":
      for (const property of node.properties) {
        exposed(property.type === "SpreadElement" ? property.argument : property.value, locals, names, seen);
      }
      return;
    case "ArrayExpression":
      for (const element of node.elements)
        exposed(element?.type === "SpreadElement" ? element.argument : element, locals, names, seen);
      return;
    case "SpreadElement":
    case "TSAsExpression":
    case "TSNonNullExpression":
    case "TSSatisfiesExpression":
    case "TSInstantiationExpression":
      exposed(node.type === "SpreadElement" ? node.argument : node.expression, locals, names, seen);
      return;
    case "ConditionalExpression":
      exposed(node.consequent, locals, names, seen);
      exposed(node.alternate, locals, names, seen);
      return;
    case "LogicalExpression":
      exposed(node.left, locals, names, seen);
      exposed(node.right, locals, names, seen);
      return;
    case "SequenceExpression":
      exposed(node.expressions.at(-1), locals, names, seen);
      return;
    case "MemberExpression":
      exposed(node.object, locals, names, seen);
      return;
    case "FunctionDeclaration":
    case "ArrowFunctionExpression":
    case "FunctionExpression": {
      const forwarded = forwardedCallee(node);
      if (forwarded) exposed(forwarded, locals, names, seen);
      return;
    }
    case "CallExpression": {
      const callee =
        node.callee.type === "MemberExpression" && !node.callee.computed ? node.callee.property : node.callee;
      if (callee.type !== "Identifier") return;
      const [first] = node.arguments;
      const held = (factory) => {
        if (isFunction(factory)) for (const value of returnedBy(factory)) exposed(value, localsOf(factory), names);
      };
      if (callee.name === "useCallback" || callee.name === "useRef") exposed(first, locals, names, seen);
      else if (callee.name === "useMemo") held(first);
      else if (callee.name === "useState") {
        // An initializer given by name may be a function, which React calls rather than holds.
        if (isFunction(first)) held(first);
        else if (first?.type !== "Identifier") exposed(first, locals, names, seen);
      } else if (isHookName(callee.name)) exposed(node.callee, locals, names, seen);
      return;
    }
    default:
  }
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

// Whether a value is an effect. Every value of client/ is and a view's is not; a plain module's is when
// its definition uses one; a hook's or a store's when what it hands on is one.
function isEffect(root, origin, effects) {
  if (!origin.file || origin.isType) return false;
  const kind = kindOf(root, origin.file);
  if (kind === "client") return true;
  if (kind === "view") return false;
  const key = `${origin.file}#${origin.name}`;
  if (effects.has(key)) return effects.get(key);
  effects.set(key, false);
  const module = moduleOf(origin.file);
  const judged = kind === "module" ? module.uses : module.handsOn;
  const definitions = origin.name === "*" ? [...judged.keys()] : [origin.name];
  const effect = definitions.some((name) => usesAnEffect(root, origin.file, module, judged.get(name), effects));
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
