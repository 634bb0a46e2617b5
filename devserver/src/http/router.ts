// A small router over raw request paths.
//
// Paths are split on "/" before percent-decoding, so an id sent as one encoded
// segment ("a%2Fb") stays one parameter. A pattern is a list of segments:
// literals, ":name" (one segment) and at most one "*name" (one or more
// segments, joined with "/" after decoding), which may be followed by literals.
// Routes are tried in the order they were added.

import { badRequest } from "./reply.js";

export type Params = Record<string, string>;

type Segment = { kind: "literal"; value: string } | { kind: "param"; name: string } | { kind: "rest"; name: string };

export interface Route<H> {
  method: string;
  pattern: string;
  segments: Segment[];
  handler: H;
}

export interface Match<H> {
  route: Route<H>;
  params: Params;
}

export type Lookup<H> =
  { kind: "found"; match: Match<H> } | { kind: "method_not_allowed"; allowed: string[] } | { kind: "none" };

function parsePattern(pattern: string): Segment[] {
  const parts = pattern.split("/").filter((part) => part !== "");
  const segments = parts.map((part): Segment => {
    if (part.startsWith(":")) return { kind: "param", name: part.slice(1) };
    if (part.startsWith("*")) return { kind: "rest", name: part.slice(1) };
    return { kind: "literal", value: part };
  });
  if (segments.filter((segment) => segment.kind === "rest").length > 1) {
    throw new Error(`pattern ${pattern} has more than one rest segment`);
  }
  return segments;
}

/** Splits the path part of a raw request target into decoded segments. */
export function splitRawPath(rawPath: string): string[] {
  const parts = rawPath.split("/");
  // A leading "/" gives one empty first part; a trailing "/" one empty last part.
  if (parts[0] === "") parts.shift();
  if (parts.length > 0 && parts[parts.length - 1] === "") parts.pop();
  return parts.map((part) => {
    try {
      return decodeURIComponent(part);
    } catch {
      throw badRequest(`Malformed percent-encoding in path segment "${part}".`, "invalid_path");
    }
  });
}

function matchSegments(segments: Segment[], actual: string[]): Params | null {
  const restIndex = segments.findIndex((segment) => segment.kind === "rest");
  const params: Params = {};
  const matchOne = (segment: Segment, value: string): boolean => {
    if (segment.kind === "literal") return segment.value === value;
    if (segment.kind === "param") {
      params[segment.name] = value;
      return true;
    }
    return false;
  };
  if (restIndex < 0) {
    if (segments.length !== actual.length) return null;
    return segments.every((segment, index) => matchOne(segment, actual[index]!)) ? params : null;
  }
  const before = segments.slice(0, restIndex);
  const after = segments.slice(restIndex + 1);
  const restLength = actual.length - before.length - after.length;
  if (restLength < 1) return null;
  if (!before.every((segment, index) => matchOne(segment, actual[index]!))) return null;
  const afterStart = before.length + restLength;
  if (!after.every((segment, index) => matchOne(segment, actual[afterStart + index]!))) return null;
  const rest = segments[restIndex] as { kind: "rest"; name: string };
  params[rest.name] = actual.slice(before.length, afterStart).join("/");
  return params;
}

export class Router<H> {
  private readonly routes: Route<H>[] = [];

  add(method: string, pattern: string, handler: H): this {
    this.routes.push({ method: method.toUpperCase(), pattern, segments: parsePattern(pattern), handler });
    return this;
  }

  lookup(method: string, segments: string[]): Lookup<H> {
    const allowed: string[] = [];
    for (const route of this.routes) {
      const params = matchSegments(route.segments, segments);
      if (!params) continue;
      if (route.method === method.toUpperCase()) return { kind: "found", match: { route, params } };
      if (!allowed.includes(route.method)) allowed.push(route.method);
    }
    return allowed.length > 0 ? { kind: "method_not_allowed", allowed } : { kind: "none" };
  }
}
