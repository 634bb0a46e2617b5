// The custom MCP server form: its rows, its state, and the rules that turn it into a request payload.
import { hiddenSecret, redactedMcpUrl } from "./mcpRedaction";
import type { McpConnection, McpConnectionRequest, McpConnectionUpdateRequest } from "./settingsRecords";

// The value of a row that stands for a stored secret the server never sends back.
export const unchangedSecretSentinel = "bmdvpaiziklgvbw";

export type McpRow = { id: string; key: string; value: string };

export type McpTransport = "stdio" | "streamable_http";

export type McpForm = {
  editingId: string | null;
  name: string;
  transport: McpTransport;
  url: string;
  command: string;
  cwd: string;
  bearerTokenEnvVar: string;
  enabled: boolean;
  headers: McpRow[];
  headerEnv: McpRow[];
  env: McpRow[];
  args: McpRow[];
  envPassthrough: McpRow[];
};

export type McpRowListName = "headers" | "headerEnv" | "env" | "args" | "envPassthrough";

export function newRowId(): string {
  const source = globalThis.crypto;
  if (typeof source?.randomUUID === "function") return source.randomUUID();
  return `${Date.now()}-${Math.random()}`;
}

export function freshRow(): McpRow {
  return { id: newRowId(), key: "", value: "" };
}

export function emptyMcpForm(): McpForm {
  return {
    editingId: null,
    name: "",
    transport: "streamable_http",
    url: "",
    command: "",
    cwd: "",
    bearerTokenEnvVar: "",
    enabled: true,
    headers: [freshRow()],
    headerEnv: [freshRow()],
    env: [freshRow()],
    args: [freshRow()],
    envPassthrough: [freshRow()],
  };
}

function rowsOrFresh(rows: McpRow[]): McpRow[] {
  return rows.length > 0 ? rows : [freshRow()];
}

const keyRows = (keys: string[] | null | undefined, value: (key: string) => string) =>
  rowsOrFresh((keys ?? []).map((key) => ({ id: newRowId(), key, value: value(key) })));
const valueRows = (values: string[] | null | undefined) =>
  rowsOrFresh((values ?? []).map((value) => ({ id: newRowId(), key: "", value })));

export function mcpFormFromConnection(connection: McpConnection): McpForm {
  const headerEnv = connection.header_env ?? {};
  return {
    editingId: connection.id,
    name: connection.label ?? "",
    transport: connection.transport as McpTransport,
    // The form shows the stored address as the card does; an address left as shown is kept as stored.
    url: connection.url ? redactedMcpUrl(connection.url) : "",
    command: connection.command ?? "",
    cwd: connection.cwd ?? "",
    bearerTokenEnvVar: connection.bearer_token_env_var ?? "",
    enabled: connection.enabled,
    headers: keyRows(connection.header_keys, () => unchangedSecretSentinel),
    headerEnv: keyRows(Object.keys(headerEnv), (key) => headerEnv[key]!),
    env: keyRows(connection.env_keys, () => unchangedSecretSentinel),
    args: valueRows(connection.args),
    envPassthrough: valueRows(connection.env_passthrough),
  };
}

// Removing the last row leaves one fresh row.
export function removeRow(rows: McpRow[], id: string): McpRow[] {
  return rowsOrFresh(rows.filter((row) => row.id !== id));
}

export function editRow(rows: McpRow[], id: string, change: Partial<Pick<McpRow, "key" | "value">>): McpRow[] {
  return rows.map((row) => (row.id === id ? { ...row, ...change } : row));
}

export class McpRowError extends Error {}

export function rowsToObject(rows: McpRow[], label: string, ignoreStored: boolean): Record<string, string> | null {
  const kept = rows
    .map((row) => ({ key: row.key.trim(), value: row.value }))
    .filter((row) => row.key !== "" || row.value !== "")
    .filter((row) => !(ignoreStored && row.key !== "" && (row.value === "" || row.value === unchangedSecretSentinel)));
  if (kept.length === 0) return null;
  const result: Record<string, string> = {};
  for (const row of kept) {
    if (row.key === "") throw new McpRowError(`${label} keys cannot be blank.`);
    if (Object.hasOwn(result, row.key)) throw new McpRowError(`${label} contains a duplicate key: ${row.key}.`);
    result[row.key] = row.value;
  }
  return result;
}

export function rowsToList(rows: McpRow[]): string[] | null {
  const values = rows.map((row) => row.value.trim()).filter((value) => value !== "");
  return values.length > 0 ? values : null;
}

// The request a save sends: an add, or an edit of the connection it names.
export type McpRequest =
  { connectionId: null; payload: McpConnectionRequest } | { connectionId: string; payload: McpConnectionUpdateRequest };

// `kept` names the stored secrets that the edit asked to remove: the update can replace a stored
// secret but has no form that removes one, so they stay on the server.
export type McpPayloadResult = ({ ok: true; kept: string[] } & McpRequest) | { ok: false; error: string };

function hasText(value: string | null | undefined): boolean {
  return typeof value === "string" && value !== "";
}

function hasItems(value: unknown[] | Record<string, string> | null | undefined): boolean {
  if (!value) return false;
  return Array.isArray(value) ? value.length > 0 : Object.keys(value).length > 0;
}

// An update leaves out null values, so a stored value that the edit removed is cleared with
// an empty one of its type; a value that was never stored stays null and is left out.
function clearedText(text: string, stored: string | null | undefined): string | null {
  const trimmed = text.trim();
  if (trimmed) return trimmed;
  return hasText(stored) ? "" : null;
}

function clearedList(list: string[] | null, stored: string[] | null | undefined): string[] | null {
  return list ?? (hasItems(stored) ? [] : null);
}

function clearedMap(map: Record<string, string> | null, stored: Record<string, string> | null | undefined) {
  return map ?? (hasItems(stored) ? {} : null);
}

// Stored secret names that are neither left untouched nor given a new value.
function removedSecrets(
  rows: McpRow[],
  storedKeys: string[] | null | undefined,
  sent: Record<string, string> | null,
): string[] {
  const untouched = new Set(rows.filter((row) => row.value === unchangedSecretSentinel).map((row) => row.key.trim()));
  return (storedKeys ?? []).filter((key) => !untouched.has(key) && !(sent && Object.hasOwn(sent, key)));
}

function allStored(storedKeys: string[] | null | undefined): string[] {
  return [...(storedKeys ?? [])];
}

// The most a server address may hold, as the URL field allows.
export const mcpUrlMaxLength = 2048;

export const mcpUrlHostRefusal =
  "Write the server in the URL plainly, as in https://mcp.example.com/mcp: letters, digits, dots and hyphens, then a port if it has one. Some programs read a backslash, a space, a tab or line break, a percent sign or another way of writing the name there as another server.";

// Why an MCP server address cannot be saved, or null: the server reaches it over HTTP, so only an http or
// https address of a sane length is sent. The address is stored as it is and shown on the server's card, so a
// user name or password in it would be a secret in the open: the form's headers keep secrets instead. The
// server reaches the address with another client than this parser, so its host must be one they read alike.
export function mcpUrlError(url: string): string | null {
  if (url.length > mcpUrlMaxLength) return "The URL is too long: it may hold at most 2,048 characters.";
  const parsed = parsedUrl(url);
  if (!parsed || !/^https?:$/.test(parsed.protocol)) {
    if (typedAuthority(url)) return mcpUrlHostRefusal;
    return "Enter a URL that starts with http:// or https://, such as https://mcp.example.com/mcp.";
  }
  if (parsed.username !== "" || parsed.password !== "")
    return "Remove the user name and password from the URL: it is stored as it is. Put credentials in a header under Headers (such as Authorization) or in Bearer token env var instead.";
  if (!hostReadAlike(url, parsed)) return mcpUrlHostRefusal;
  return null;
}

function parsedUrl(url: string): URL | null {
  try {
    return new URL(url);
  } catch {
    return null;
  }
}

// The authority as most HTTP clients read it: after "http://" or "https://", up to the first "/", "?" or "#".
function typedAuthority(url: string): string | null {
  return /^https?:\/\/([^/?#]+)/i.exec(url)?.[1] ?? null;
}

// True when the address's authority is written as the parser writes its host back, but for the case of its
// letters and a default port: then every client reaches the host that was checked. The parser takes a
// backslash for "/", drops tabs and line breaks, decodes percent signs, maps full-width letters and reads
// numbers in other notations as addresses, where other clients keep them in the host or read it elsewhere.
function hostReadAlike(url: string, parsed: URL): boolean {
  const typed = typedAuthority(url)?.toLowerCase();
  if (typed === undefined) return false;
  if (typed === parsed.host) return true;
  return parsed.port === "" && typed === `${parsed.host}:${parsed.protocol === "https:" ? 443 : 80}`;
}

export const maskedUrlRefusal =
  "The URL still holds hidden values (•••) that could not be matched to the stored URL. Enter the hidden parts again: type the URL in full, with its secret values.";

// The edited address with the stored values its masks stand for, or null when its shape does not tell which:
// a masked query value keeps its key and its place, a masked path parameter its name (or, without one, its
// place), a masked fragment stays the fragment. A mask anywhere else never stood for a stored value, and an
// address on another server (scheme, host or port), or one whose host other clients could read otherwise, gets
// none of them. The server is written as the parser read it.
export function restoredMaskedUrl(edited: string, storedUrl: string | null | undefined): string | null {
  const stored = storedUrl ? parsedUrl(storedUrl) : null;
  if (!stored || !/^https?:$/.test(stored.protocol)) return null;
  const hashAt = edited.indexOf("#");
  const beforeHash = hashAt < 0 ? edited : edited.slice(0, hashAt);
  const queryAt = beforeHash.indexOf("?");
  const head = queryAt < 0 ? beforeHash : beforeHash.slice(0, queryAt);
  const authority = typedAuthority(head);
  if (authority === null || authority.includes(hiddenSecret)) return null;
  const typedServer = head.slice(0, head.indexOf("//") + 2 + authority.length);
  const server = parsedUrl(typedServer);
  // The stored secrets only ever go back to the server they were stored for.
  if (!server || !hostReadAlike(typedServer, server) || server.origin !== stored.origin) return null;
  const path = restoredPath(head.slice(typedServer.length), stored.pathname);
  const query = queryAt < 0 ? null : restoredQuery(beforeHash.slice(queryAt + 1), stored.search);
  const fragment = hashAt < 0 ? null : restoredFragment(edited.slice(hashAt + 1), stored.hash);
  if (path === null || (queryAt >= 0 && query === null) || (hashAt >= 0 && fragment === null)) return null;
  return server.origin + path + (query === null ? "" : `?${query}`) + (fragment === null ? "" : `#${fragment}`);
}

function nameOf(part: string): string | null {
  return part.includes("=") ? part.slice(0, part.indexOf("=")) : null;
}

// One masked part given back from the stored part it stands for, if that part has the same name.
function restoredPart(part: string, storedPart: string | undefined): string | null {
  if (!part.includes(hiddenSecret)) return part;
  if (storedPart === undefined) return null;
  const name = nameOf(part);
  if (name === null) return part === hiddenSecret && nameOf(storedPart) === null ? storedPart : null;
  return part === `${name}=${hiddenSecret}` && nameOf(storedPart) === name ? storedPart : null;
}

function restoredQuery(query: string, storedSearch: string): string | null {
  const stored = storedSearch.length > 1 ? storedSearch.slice(1).split("&") : [];
  const parts = query.split("&").map((part, index) => restoredPart(part, stored[index]));
  return parts.includes(null) ? null : parts.join("&");
}

function restoredFragment(fragment: string, storedHash: string): string | null {
  if (!fragment.includes(hiddenSecret)) return fragment;
  return fragment === hiddenSecret && storedHash.length > 1 ? storedHash.slice(1) : null;
}

function restoredPath(path: string, storedPath: string): string | null {
  const storedSegments = storedPath.split("/").map((segment) => segment.split(";"));
  const storedNamed = storedSegments.flatMap((parameters) => parameters.slice(1)).filter((p) => nameOf(p) !== null);
  const segments = path.split("/").map((segment, segmentIndex) => {
    const [name = "", ...parameters] = segment.split(";");
    if (name.includes(hiddenSecret)) return null;
    const restored = parameters.map((parameter, index) => {
      const parameterName = nameOf(parameter);
      if (parameterName === null) return restoredPart(parameter, storedSegments[segmentIndex]?.[index + 1]);
      // A named parameter may move with its segment; its name tells which stored one it was, if only one has it.
      const same = storedNamed.filter((candidate) => nameOf(candidate) === parameterName);
      return restoredPart(parameter, same.length === 1 ? same[0] : undefined);
    });
    return restored.includes(null) ? null : [name, ...restored].join(";");
  });
  return segments.includes(null) ? null : segments.join("/");
}

// The address an edit sends, or why it cannot be saved; undefined leaves the stored address as it is.
function editedUrl(form: McpForm, stored: McpConnection | null): { url?: string } | { error: string } {
  if (stored !== null && storedUrlLeftAsShown(form, stored)) return {};
  const typed = form.url.trim();
  // An address is refused in the form's own words, masked or not.
  const typedError = mcpUrlError(typed);
  if (typedError) return { error: typedError };
  if (!typed.includes(hiddenSecret)) return { url: typed };
  const restored = restoredMaskedUrl(typed, stored?.url);
  if (restored === null) return { error: maskedUrlRefusal };
  const restoredError = mcpUrlError(restored);
  return restoredError ? { error: restoredError } : { url: restored };
}

export function buildMcpPayload(form: McpForm, stored: McpConnection | null): McpPayloadResult {
  const editing = stored !== null;
  const address = form.transport === "streamable_http" ? editedUrl(form, stored) : {};
  if ("error" in address) return { ok: false, error: address.error };
  let headers: Record<string, string> | null;
  let headerEnv: Record<string, string> | null;
  let env: Record<string, string> | null;
  try {
    headers = rowsToObject(form.headers, "Headers", editing);
    headerEnv = rowsToObject(form.headerEnv, "Header environment variables", false);
    env = rowsToObject(form.env, "Environment variables", editing);
  } catch (error) {
    return { ok: false, error: error instanceof Error ? error.message : String(error) };
  }
  const args = rowsToList(form.args);
  const envPassthrough = rowsToList(form.envPassthrough);
  const label = form.name.trim();
  if (form.transport === "stdio") {
    const payload: McpConnectionRequest = {
      label,
      transport: "stdio",
      command: form.command.trim(),
      args: editing ? clearedList(args, stored.args) : args,
      ...(env !== null || !editing ? { env } : {}),
      env_passthrough: editing ? clearedList(envPassthrough, stored.env_passthrough) : envPassthrough,
      cwd: editing ? clearedText(form.cwd, stored.cwd) : form.cwd.trim() || null,
      enabled: form.enabled,
    };
    if (!editing) return { ok: true, connectionId: null, payload, kept: [] };
    // Settings of the transport left behind would otherwise stay stored.
    addClear(payload, "url", clearedText("", stored.url));
    addClear(payload, "bearer_token_env_var", clearedText("", stored.bearer_token_env_var));
    addClear(payload, "header_env", clearedMap(null, stored.header_env));
    const kept = [
      ...secretNames("header", stored.transport === "stdio" ? [] : allStored(stored.header_keys)),
      ...secretNames("environment variable", removedSecrets(form.env, stored.env_keys, env)),
    ];
    return { ok: true, connectionId: stored.id, payload, kept };
  }
  const payload: McpConnectionRequest = {
    label,
    transport: "streamable_http",
    // Left out, the update keeps the stored address, secrets and all.
    ...address,
    bearer_token_env_var: editing
      ? clearedText(form.bearerTokenEnvVar, stored.bearer_token_env_var)
      : form.bearerTokenEnvVar.trim() || null,
    ...(headers !== null || !editing ? { headers } : {}),
    header_env: editing ? clearedMap(headerEnv, stored.header_env) : headerEnv,
    enabled: form.enabled,
  };
  if (!editing) return { ok: true, connectionId: null, payload, kept: [] };
  addClear(payload, "command", clearedText("", stored.command));
  addClear(payload, "args", clearedList(null, stored.args));
  addClear(payload, "cwd", clearedText("", stored.cwd));
  addClear(payload, "env_passthrough", clearedList(null, stored.env_passthrough));
  const kept = [
    ...secretNames("header", removedSecrets(form.headers, stored.header_keys, headers)),
    ...secretNames("environment variable", stored.transport === "stdio" ? allStored(stored.env_keys) : []),
  ];
  return { ok: true, connectionId: stored.id, payload, kept };
}

// True when the URL field still holds the stored address with its secrets hidden: the form never had them.
function storedUrlLeftAsShown(form: McpForm, stored: McpConnection): boolean {
  if (!stored.url) return false;
  const shown = redactedMcpUrl(stored.url);
  return shown !== stored.url && form.url.trim() === shown;
}

// Keys of the other transport go along only to clear what is stored there.
function addClear<K extends keyof McpConnectionUpdateRequest>(
  payload: McpConnectionUpdateRequest,
  key: K,
  value: McpConnectionUpdateRequest[K],
): void {
  if (value !== null) payload[key] = value;
}

function secretNames(kind: string, names: string[]): string[] {
  return names.map((name) => `${kind} ${name}`);
}

// The success text of a save; an edit that could not remove a stored secret says which ones stayed.
export function mcpSavedMessage(editing: boolean, kept: string[]): string {
  if (!editing) return "MCP server added.";
  if (kept.length === 0) return "MCP server updated.";
  return `Saved the other changes. Kept the stored ${kept.join(", ")}: a stored secret can be replaced here but not removed.`;
}

export function mcpTransportLabel(transport: string): string {
  if (transport === "stdio") return "STDIO";
  if (transport === "streamable_http") return "Streamable HTTP";
  return "SSE";
}

// The card's address line, with its secrets hidden.
export function mcpTargetLine(connection: McpConnection): string {
  if (connection.transport === "stdio") return connection.command || "No command configured.";
  return connection.url ? redactedMcpUrl(connection.url) : "No URL configured.";
}

export function canSaveMcpForm(form: McpForm): boolean {
  if (form.name.trim() === "") return false;
  return (form.transport === "stdio" ? form.command : form.url).trim() !== "";
}
