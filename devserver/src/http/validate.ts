// Checks of JSON request bodies; failures are 422 with the field named.

import type { RequestContext } from "./context.js";
import { badRequest, invalid } from "./reply.js";

export type Body = Record<string, unknown>;

export function bodyObject(ctx: RequestContext<unknown>): Body {
  const value = ctx.json();
  if (typeof value !== "object" || value === null || Array.isArray(value))
    throw badRequest("Request body must be a JSON object.", "invalid_json");
  return value as Body;
}

/** The body as an object, or {} when there is none. */
export function optionalBodyObject(ctx: RequestContext<unknown>): Body {
  return ctx.body.toString("utf8").trim() === "" ? {} : bodyObject(ctx);
}

export function requiredText(body: Body, key: string, options: { allowBlank?: boolean } = {}): string {
  const value = body[key];
  if (typeof value !== "string") throw invalid(`${key} is required.`);
  if (!options.allowBlank && value.trim() === "") throw invalid(`${key} must not be blank.`);
  return value;
}

export function optionalText(body: Body, key: string): string | null {
  const value = body[key];
  if (value === undefined || value === null) return null;
  if (typeof value !== "string") throw invalid(`${key} must be a text.`);
  return value;
}

export function requiredBoolean(body: Body, key: string): boolean {
  const value = body[key];
  if (typeof value !== "boolean") throw invalid(`${key} must be true or false.`);
  return value;
}

export function optionalInteger(body: Body, key: string): number | null {
  const value = body[key];
  if (value === undefined || value === null) return null;
  if (!Number.isInteger(value)) throw invalid(`${key} must be an integer.`);
  return value as number;
}

export function optionalTextList(body: Body, key: string): string[] | null {
  const value = body[key];
  if (value === undefined || value === null) return null;
  if (!Array.isArray(value) || !value.every((item) => typeof item === "string"))
    throw invalid(`${key} must be a list of texts.`);
  return [...(value as string[])];
}

export function optionalTextMap(body: Body, key: string): Record<string, string> | null {
  const value = body[key];
  if (value === undefined || value === null) return null;
  if (
    typeof value !== "object" ||
    Array.isArray(value) ||
    !Object.values(value).every((item) => typeof item === "string")
  ) {
    throw invalid(`${key} must be an object of texts.`);
  }
  return { ...(value as Record<string, string>) };
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function isEmail(value: string): boolean {
  return EMAIL.test(value);
}
