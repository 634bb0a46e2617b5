import { describe, expect, it } from "vitest";
import {
  buildMcpPayload,
  emptyMcpForm,
  mcpFormFromConnection,
  mcpSavedMessage,
  mcpTargetLine,
  mcpTransportLabel,
  maskedUrlRefusal,
  mcpUrlHostRefusal,
  removeRow,
  unchangedSecretSentinel,
  type McpForm,
  type McpRow,
} from "./mcpForm";
import type { McpConnection } from "./settingsRecords";

const row = (key: string, value: string): McpRow => ({ id: `${key}=${value}`, key, value });
const values = (...items: string[]): McpRow[] => items.map((value) => row("", value));

const stored = (change: Partial<McpConnection> = {}): McpConnection => ({
  id: "mcp-1",
  label: "Team tools",
  transport: "streamable_http",
  url: "https://tools.example.com/mcp",
  command: null,
  args: null,
  cwd: null,
  bearer_token_env_var: null,
  header_env: null,
  env_passthrough: null,
  enabled: true,
  has_headers: false,
  has_env: false,
  header_keys: [],
  env_keys: [],
  auth_required: false,
  last_error: null,
  created_at: "2026-01-01T00:00:00Z",
  updated_at: "2026-01-01T00:00:00Z",
  ...change,
});

const httpForm = (change: Partial<McpForm> = {}): McpForm => ({
  ...emptyMcpForm(),
  name: " Team tools ",
  url: " https://tools.example.com/mcp ",
  ...change,
});
const stdioForm = (change: Partial<McpForm> = {}): McpForm => ({
  ...emptyMcpForm(),
  transport: "stdio",
  name: "Files",
  command: " npx files-mcp ",
  ...change,
});
const edit = (connection: McpConnection, change: (form: McpForm) => Partial<McpForm>) => {
  const form = mcpFormFromConnection(connection);
  return [{ ...form, ...change(form) }, connection] as const;
};

const whole = new Set([
  "adding an HTTP server without rows sends null headers and header variables",
  "adding a stdio server trims values but keeps header values as typed",
  "an untouched stored header sends no headers key",
]);

describe("buildMcpPayload", () => {
  it.each<[string, McpForm, McpConnection | null, Record<string, unknown>, string[]]>([
    [
      "adding an HTTP server without rows sends null headers and header variables",
      httpForm(),
      null,
      {
        label: "Team tools",
        transport: "streamable_http",
        url: "https://tools.example.com/mcp",
        bearer_token_env_var: null,
        headers: null,
        header_env: null,
        enabled: true,
      },
      [],
    ],
    [
      "adding a stdio server trims values but keeps header values as typed",
      stdioForm({
        args: values(" --root ", "   ", "/srv"),
        env: [row(" TOKEN ", "  s3cret ")],
        envPassthrough: values("HOME"),
        cwd: "  ",
      }),
      null,
      {
        label: "Files",
        transport: "stdio",
        command: "npx files-mcp",
        args: ["--root", "/srv"],
        env: { TOKEN: "  s3cret " },
        env_passthrough: ["HOME"],
        cwd: null,
        enabled: true,
      },
      [],
    ],
    [
      "a header value of blanks is sent unchanged",
      httpForm({ headers: [row("X-Team", "   ")] }),
      null,
      { headers: { "X-Team": "   " } },
      [],
    ],
    [
      "an untouched stored header sends no headers key",
      ...edit(stored({ has_headers: true, header_keys: ["Authorization"] }), () => ({})),
      {
        label: "Team tools",
        transport: "streamable_http",
        url: "https://tools.example.com/mcp",
        bearer_token_env_var: null,
        header_env: null,
        enabled: true,
      },
      [],
    ],
    [
      "a changed stored header sends that one key",
      ...edit(stored({ has_headers: true, header_keys: ["Authorization"] }), (form) => ({
        headers: [{ ...form.headers[0]!, value: "Bearer new" }],
      })),
      { headers: { Authorization: "Bearer new" } },
      [],
    ],
    [
      "removing every argument of an edit sends an empty list, which clears them",
      ...edit(
        stored({ transport: "stdio", url: null, command: "npx files-mcp", args: ["--root", "/srv"] }),
        (form) => ({ args: removeRow(removeRow(form.args, form.args[0]!.id), form.args[1]!.id) }),
      ),
      { args: [] },
      [],
    ],
    [
      "clearing the working directory sends an empty text",
      ...edit(stored({ transport: "stdio", command: "run", cwd: "~/code" }), () => ({ cwd: " " })),
      { cwd: "" },
      [],
    ],
    [
      "clearing the bearer-token variable sends an empty text",
      ...edit(stored({ bearer_token_env_var: "MCP_TOKEN" }), () => ({ bearerTokenEnvVar: "" })),
      { bearer_token_env_var: "" },
      [],
    ],
    [
      "removing every header variable sends an empty object",
      ...edit(stored({ header_env: { "X-Key": "KEY_VAR" } }), () => ({ headerEnv: [row("", "")] })),
      { header_env: {} },
      [],
    ],
    [
      "switching HTTP to stdio clears the HTTP settings and says the stored header stays",
      ...edit(
        stored({
          bearer_token_env_var: "T",
          header_env: { A: "B" },
          has_headers: true,
          header_keys: ["Authorization"],
        }),
        () => ({ transport: "stdio", command: "run" }),
      ),
      { transport: "stdio", command: "run", url: "", bearer_token_env_var: "", header_env: {} },
      ["header Authorization"],
    ],
    [
      "switching stdio to HTTP clears the stdio settings and says the stored variable stays",
      ...edit(
        stored({
          transport: "stdio",
          url: null,
          command: "run",
          args: ["a"],
          cwd: "/x",
          env_passthrough: ["HOME"],
          has_env: true,
          env_keys: ["API_KEY"],
        }),
        () => ({ transport: "streamable_http", url: "https://x.example/mcp" }),
      ),
      {
        transport: "streamable_http",
        url: "https://x.example/mcp",
        command: "",
        args: [],
        cwd: "",
        env_passthrough: [],
      },
      ["environment variable API_KEY"],
    ],
  ])("%s", (_name, form, connection, expected, kept) => {
    const result = buildMcpPayload(form, connection);
    expect(result).toMatchObject({ ok: true, kept });
    if (!result.ok) return;
    expect(result.payload).toMatchObject(expected);
    // Rows that give the whole payload also show that no key of the other transport goes along.
    if (whole.has(_name)) expect(result.payload).toEqual(expected);
  });

  it.each<[string, McpForm, McpConnection | null, string[]]>([
    [
      "removing a stored header row",
      ...edit(stored({ has_headers: true, header_keys: ["Authorization", "X-Team"] }), (form) => ({
        headers: removeRow(form.headers, form.headers[0]!.id),
      })),
      ["header Authorization"],
    ],
    [
      "emptying a stored header's value",
      ...edit(stored({ has_headers: true, header_keys: ["Authorization"] }), (form) => ({
        headers: [{ ...form.headers[0]!, value: "" }],
      })),
      ["header Authorization"],
    ],
    [
      "removing a stored environment row",
      ...edit(stored({ transport: "stdio", url: null, command: "run", has_env: true, env_keys: ["API_KEY"] }), () => ({
        env: [row("", "")],
      })),
      ["environment variable API_KEY"],
    ],
  ])("%s leaves the secret out and names it as kept", (_name, form, connection, kept) => {
    const result = buildMcpPayload(form, connection);
    expect(result).toMatchObject({ ok: true, kept });
    if (result.ok) expect(result.payload).not.toHaveProperty(form.transport === "stdio" ? "env" : "headers");
  });

  it.each<[string, McpForm, string]>([
    ["a header with a value and no key", httpForm({ headers: [row("  ", "x")] }), "Headers keys cannot be blank."],
    [
      "two headers with one trimmed key",
      httpForm({ headers: [row("X-Team", "a"), row(" X-Team ", "b")] }),
      "Headers contains a duplicate key: X-Team.",
    ],
    [
      "a header variable without a key",
      httpForm({ headerEnv: [row("", "VAR")] }),
      "Header environment variables keys cannot be blank.",
    ],
    [
      "two environment variables with one key",
      stdioForm({ env: [row("A", "1"), row("A", "2")] }),
      "Environment variables contains a duplicate key: A.",
    ],
  ])("%s fails", (_name, form, error) => {
    expect(buildMcpPayload(form, null)).toEqual({ ok: false, error });
  });

  it("when adding, a row holding the stored-secret text is sent as typed", () => {
    const result = buildMcpPayload(httpForm({ headers: [row("A", unchangedSecretSentinel)] }), null);
    expect(result.ok && result.payload.headers).toEqual({ A: unchangedSecretSentinel });
  });
});

describe("MCP server addresses", () => {
  const notWeb = "Enter a URL that starts with http:// or https://, such as https://mcp.example.com/mcp.";
  const tooLong = "The URL is too long: it may hold at most 2,048 characters.";
  const credentials =
    "Remove the user name and password from the URL: it is stored as it is. Put credentials in a header under Headers (such as Authorization) or in Bearer token env var instead.";
  const long = (length: number) => `https://tools.example.com/${"a".repeat(length - 26)}`;
  it.each<[string, string, string | null]>([
    ["an https address", "https://tools.example.com/mcp", null],
    ["an http address on the loopback", " http://127.0.0.1:8787/mcp ", null],
    ["an address of 2,048 characters", long(2048), null],
    ["a javascript: address", "javascript:alert(1)", notWeb],
    ["a file: address", "file:///etc/passwd", notWeb],
    ["a data: address", "data:text/html,<b>hi</b>", notWeb],
    ["an ftp: address", "ftp://files.example.com/mcp", notWeb],
    ["a host without a scheme", "tools.example.com/mcp", notWeb],
    ["a scheme without a host", "https://", notWeb],
    ["a user name and password", "https://user:secret@tools.example.com/mcp", credentials],
    ["a user name alone", "https://token@tools.example.com/mcp", credentials],
    ["a password alone", "http://:secret@127.0.0.1:8787/mcp", credentials],
    ["an encoded user name", "https://%75ser@tools.example.com/mcp", credentials],
    ["an @ in the path, not the authority", "https://tools.example.com/mcp/@team", null],
    ["an @ in the query", "https://tools.example.com/mcp?user=a@b.example", null],
    ["a host in capitals and the default port", "HTTPS://Tools.Example.com:443/mcp", null],
    ["an IPv6 host with a port", "http://[::1]:8787/mcp", null],
    // Hosts that other clients read apart from the form's parser, which would check one host and send to another.
    ["a backslash before an @", "https://tools.example.com\\@evil.example/mcp", mcpUrlHostRefusal],
    ["a token before a backslash and an @", "https://t0ken\\@evil.example/mcp", mcpUrlHostRefusal],
    ["backslashes for the slashes", "https:\\\\tools.example.com/mcp", mcpUrlHostRefusal],
    ["no slashes after the scheme", "https:tools.example.com/mcp", mcpUrlHostRefusal],
    ["a tab in the host", "https://tools.exa\tmple.com/mcp", mcpUrlHostRefusal],
    ["a line break in the host", "https://tools.example.com\n/mcp", mcpUrlHostRefusal],
    ["an encoded dot in the host", "https://tools%2Eexample.com/mcp", mcpUrlHostRefusal],
    ["an encoded @ in the host", "https://tools.example.com%40evil.example/mcp", mcpUrlHostRefusal],
    ["a full-width letter in the host", "https://ｔools.example.com/mcp", mcpUrlHostRefusal],
    ["an address as one number", "http://2130706433/mcp", mcpUrlHostRefusal],
    ["an address one character too long", long(2049), tooLong],
    ["an address of 524,000 characters", long(524_000), tooLong],
  ])("%s", (_name, url, error) => {
    const result = buildMcpPayload(httpForm({ url }), null);
    if (error) expect(result).toEqual({ ok: false, error });
    else expect(result.ok && result.payload.url).toBe(url.trim());
  });

  it("leaves the URL field of a command-launched server alone: it is not sent", () => {
    const result = buildMcpPayload(stdioForm({ url: "javascript:alert(1)" }), null);
    expect(result.ok).toBe(true);
    expect(result.ok && Object.keys(result.payload)).not.toContain("url");
  });
});

// An edit of an address whose secrets the form shows masked: a mask is never sent; it is given back its stored
// value where the address's shape tells which, and the save is refused where it does not.
describe("an edit of a masked address", () => {
  const ambiguousHost = mcpUrlHostRefusal;
  const secret = "https://tools.example.com/mcp;key=k5;k6/v1?token=t5&raw#f5";
  const credentials =
    "Remove the user name and password from the URL: it is stored as it is. Put credentials in a header under Headers (such as Authorization) or in Bearer token env var instead.";
  it.each<[string, string, string, { url?: string; error?: string }]>([
    [
      "a path changed, the masked query kept",
      "https://h.example/mcp?token=t5",
      "https://h.example/mcp2?token=•••",
      { url: "https://h.example/mcp2?token=t5" },
    ],
    [
      "a key added after the masked ones",
      "https://h.example/mcp?token=t5",
      "https://h.example/mcp?token=•••&v=2",
      { url: "https://h.example/mcp?token=t5&v=2" },
    ],
    [
      "a host changed, the masks kept",
      "https://h.example/mcp?token=t5",
      "https://h2.example/mcp?token=•••",
      { error: maskedUrlRefusal },
    ],
    [
      "a port changed, the masks kept",
      "https://h.example/mcp?token=t5",
      "https://h.example:8443/mcp?token=•••",
      { error: maskedUrlRefusal },
    ],
    // The secrets go back only into an address whose host every client reads as the form's parser does,
    // written as that parser writes it.
    [
      "the host written in capitals, the masks kept",
      "https://h.example/mcp?token=t5",
      "https://H.EXAMPLE/mcp2?token=•••",
      { url: "https://h.example/mcp2?token=t5" },
    ],
    [
      "the default port written out",
      "https://h.example/mcp?token=t5",
      "https://h.example:443/mcp?token=•••",
      { url: "https://h.example/mcp?token=t5" },
    ],
    [
      "a trailing dot on the host",
      "https://h.example/mcp?token=t5",
      "https://h.example./mcp?token=•••",
      { error: maskedUrlRefusal },
    ],
    [
      "a backslash before an @",
      "https://h.example/mcp?token=t5",
      "https://h.example\\@evil.example/mcp?token=•••",
      { error: ambiguousHost },
    ],
    [
      "backslashes for the slashes",
      "https://h.example/mcp?token=t5",
      "https:\\\\h.example/mcp?token=•••",
      { error: ambiguousHost },
    ],
    [
      "a tab in the host",
      "https://h.example/mcp?token=t5",
      "https://h.exa\tmple/mcp?token=•••",
      { error: ambiguousHost },
    ],
    [
      "a line break in the host",
      "https://h.example/mcp?token=t5",
      "https://h.exa\nmple/mcp?token=•••",
      { error: ambiguousHost },
    ],
    [
      "an encoded @ in the host",
      "https://h.example/mcp?token=t5",
      "https://h.example%40evil.example/mcp?token=•••",
      { error: ambiguousHost },
    ],
    [
      "every kind of mask kept in its place",
      secret,
      "https://tools.example.com/mcp2;key=•••;•••/v1?token=•••&•••#•••",
      { url: "https://tools.example.com/mcp2;key=k5;k6/v1?token=t5&raw#f5" },
    ],
    [
      "a named path parameter moved to another segment",
      "https://h.example/a;key=k5/b",
      "https://h.example/a/b;key=•••",
      { url: "https://h.example/a/b;key=k5" },
    ],
    [
      "a new value typed over the mask",
      "https://h.example/mcp?token=t5",
      "https://h.example/mcp2?token=t6",
      { url: "https://h.example/mcp2?token=t6" },
    ],
    [
      "a masked value under a renamed key",
      "https://h.example/mcp?token=t5",
      "https://h.example/mcp?key=•••",
      { error: maskedUrlRefusal },
    ],
    [
      "a masked value moved to another place",
      "https://h.example/mcp?token=t5&v=1",
      "https://h.example/mcp?v=•••&token=•••",
      { error: maskedUrlRefusal },
    ],
    [
      "a mask typed into a new key",
      "https://h.example/mcp?token=t5",
      "https://h.example/mcp?token=•••&extra=•••",
      { error: maskedUrlRefusal },
    ],
    [
      "a mask in a path segment",
      "https://h.example/mcp?token=t5",
      "https://h.example/•••/mcp?token=•••",
      { error: maskedUrlRefusal },
    ],
    [
      "a mask with text typed beside it",
      "https://h.example/mcp?token=t5",
      "https://h.example/mcp?token=•••x",
      { error: maskedUrlRefusal },
    ],
    [
      "a masked fragment the stored address lacks",
      "https://h.example/mcp?token=t5",
      "https://h.example/mcp?token=•••#•••",
      { error: maskedUrlRefusal },
    ],
    [
      "a path parameter name held twice",
      "https://h.example/a;key=k5/b;key=k6",
      "https://h.example/c;key=•••",
      { error: maskedUrlRefusal },
    ],
    ["a masked user info", "https://ann:pw@h.example/mcp", "https://•••@h.example/mcp2", { error: credentials }],
  ])("%s", (_name, url, edited, sent) => {
    const connection = stored({ url });
    const result = buildMcpPayload({ ...mcpFormFromConnection(connection), url: edited }, connection);
    if (sent.error) expect(result).toEqual({ ok: false, error: sent.error });
    else expect(result.ok && result.payload.url).toBe(sent.url);
  });

  it("refuses a masked address when adding: no stored one stands behind it", () => {
    expect(buildMcpPayload(httpForm({ url: "https://h.example/mcp?token=•••" }), null)).toEqual({
      ok: false,
      error: maskedUrlRefusal,
    });
  });
});

describe("mcpFormFromConnection", () => {
  it("fills stored secrets with the sentinel and gives empty sources one fresh row", () => {
    const form = mcpFormFromConnection(
      stored({ header_keys: ["Authorization"], header_env: { "X-Key": "KEY_VAR" }, args: ["--a"], env_keys: null }),
    );
    expect(form.headers.map(({ key, value }) => [key, value])).toEqual([["Authorization", unchangedSecretSentinel]]);
    expect(form.headerEnv.map(({ key, value }) => [key, value])).toEqual([["X-Key", "KEY_VAR"]]);
    expect(form.args.map(({ value }) => value)).toEqual(["--a"]);
    expect(form.env.map(({ key, value }) => [key, value])).toEqual([["", ""]]);
    expect(form.envPassthrough).toHaveLength(1);
  });
});

describe("labels and messages", () => {
  it.each([
    ["stdio", "STDIO"],
    ["streamable_http", "Streamable HTTP"],
    ["sse", "SSE"],
  ])("transport %s shows as %s", (transport, label) => {
    expect(mcpTransportLabel(transport)).toBe(label);
  });

  it.each([
    ["stdio with a command", stored({ transport: "stdio", command: "npx run" }), "npx run"],
    ["stdio without a command", stored({ transport: "stdio", command: null }), "No command configured."],
    ["sse shows its URL", stored({ transport: "sse", url: "https://s.example/sse" }), "https://s.example/sse"],
    ["HTTP without a URL", stored({ url: null }), "No URL configured."],
    ["HTTP with a plain URL", stored({ url: "https://mcp.example/mcp" }), "https://mcp.example/mcp"],
  ])("target line of %s", (_name, connection, line) => {
    expect(mcpTargetLine(connection)).toBe(line);
  });

  it.each([
    ["adding", false, [], "MCP server added."],
    ["an edit that kept everything it was asked", true, [], "MCP server updated."],
    [
      "an edit that could not remove a secret",
      true,
      ["header Authorization"],
      "Saved the other changes. Kept the stored header Authorization: a stored secret can be replaced here but not removed.",
    ],
  ])("%s", (_name, editing, kept, message) => {
    expect(mcpSavedMessage(editing, kept)).toBe(message);
  });
});
