import { describe, expect, it } from "vitest";
import { statusPill } from "./ManagedAppsPanel";
import { buildMcpPayload, mcpFormFromConnection, mcpTargetLine } from "./mcpForm";
import { mcpSecretsOf, redactedMcpText, redactedMcpUrl } from "./mcpRedaction";
import type { McpConnection } from "./settingsRecords";

const connection = (change: Partial<McpConnection> = {}): McpConnection => ({
  id: "mcp-1",
  label: "Team tools",
  transport: "streamable_http",
  url: "https://tools.example.com/mcp",
  enabled: true,
  has_headers: false,
  has_env: false,
  auth_required: false,
  last_error: null,
  created_at: "2026-01-01T00:00:00Z",
  updated_at: "2026-01-01T00:00:00Z",
  ...change,
});

// Whatever the URL parser of the form reads as a user name, a password, a query, fragment or parameter value
// stays hidden; names and the rest of the address stay readable.
const addresses: [string, string, string][] = [
  ["a plain address", "https://mcp.example/mcp", "https://mcp.example/mcp"],
  ["a user name and password", "https://ann:s3cret@mcp.example/mcp?x=a@b", "https://•••@mcp.example/mcp?x=•••"],
  ["a token as the user name", "http://s3cret@h.example/", "http://•••@h.example/"],
  ["a leading space", " https://ann:s3cret@h.example/", "https://•••@h.example/"],
  ["a leading newline", "\nhttps://ann:s3cret@h.example/", "https://•••@h.example/"],
  ["no slashes", "https:ann:s3cret@h.example/", "https://•••@h.example/"],
  ["one slash", "https:/ann:s3cret@h.example/", "https://•••@h.example/"],
  ["backslashes", "https:\\\\ann:s3cret@h.example/", "https://•••@h.example/"],
  ["a token in the query", "https://h.example/mcp?token=s3cret&v=2", "https://h.example/mcp?token=•••&v=•••"],
  ["a query part without a name", "https://h.example/mcp?s3cret", "https://h.example/mcp?•••"],
  ["a fragment", "https://h.example/mcp#s3cret", "https://h.example/mcp#•••"],
  ["a fragment after the query", "https://h.example/mcp?k=s3cret#s3cret", "https://h.example/mcp?k=•••#•••"],
  ["path parameters", "https://h.example/mcp;key=s3cret;s3cret/v1", "https://h.example/mcp;key=•••;•••/v1"],
  ["credentials in a path segment", "https://h.example/ann:s3cret@inner/mcp", "https://h.example/•••@inner/mcp"],
  [
    "an address with credentials in a path",
    "https://proxy.example/https://ann:s3cret@inner.example/mcp",
    "https://proxy.example/https://•••@inner.example/mcp",
  ],
  [
    "text that is no web address",
    "ann:s3cret@h.example/mcp;k=s3cret?token=s3cret#s3cret",
    "•••@h.example/mcp;k=•••?token=•••#•••",
  ],
];

describe("redactedMcpUrl", () => {
  it.each(addresses)("hides %s", (_name, url, shown) => {
    expect(redactedMcpUrl(url)).toBe(shown);
    expect(redactedMcpUrl(url)).not.toContain("s3cret");
  });
});

describe("redactedMcpText", () => {
  const address = "https://ann:s3cret@h.example/mcp?token=s3cret";
  const hidden = "https://•••@h.example/mcp?token=•••";
  it.each([
    ["no address", "connection refused", "connection refused"],
    [
      "an address ending a sentence",
      "connect failed for https://h.example/mcp?token=s3cret.",
      "connect failed for https://h.example/mcp?token=•••.",
    ],
    [
      "two addresses, one quoted",
      'redirected from "wss://ann:s3cret@h.example/a" to http://h.example/b#s3cret (302)',
      'redirected from "wss://•••@h.example/a" to http://h.example/b#••• (302)',
    ],
    ["an address in parentheses", `connect failed (${address})`, `connect failed (${hidden})`],
    ["an address in brackets", `connect failed [${address}]`, `connect failed [${hidden}]`],
    ["an address after url=", `connect failed url=${address}`, `connect failed url=${hidden}`],
    ["credentials after host=", "connect failed host=ann:s3cret@h.example", "connect failed host=•••@h.example"],
    ["an address after a full-width colon", `连接失败：${address}`, `连接失败：${hidden}`],
    [
      "credentials in a path segment",
      "GET https://h.example/ann:s3cret@inner/mcp failed",
      "GET https://h.example/•••@inner/mcp failed",
    ],
    [
      "a name followed by a colon",
      "exit status: 4; open failed: No such file",
      "exit status: 4; open failed: No such file",
    ],
    // Values under a secret's name, wherever they stand and whatever address they came from.
    ["a token named in prose", "upstream refused token=t9-other.", "upstream refused token=•••."],
    [
      "keys, secrets and passwords by their names",
      "key=k9 api_key=k8, client-secret=c9; X-Api-Key=k7 apiKey=k6 (password=p9)",
      "key=••• api_key=•••, client-secret=•••; X-Api-Key=••• apiKey=••• (password=•••)",
    ],
    ["a quoted password", `login failed: password="hunter 2" user='ann'`, `login failed: password="•••" user='ann'`],
    ["names that only end like one", "monkey=3 status=401 retry=2", "monkey=3 status=401 retry=2"],
    // A path named without its address still hides what stands before an "@" in a segment.
    ["a path with a token before an @", "GET /t0k3n-s3cret@inner/mcp failed", "GET /•••@inner/mcp failed"],
    ["a path with credentials", "proxy path mcp/9ann:s3cret@inner failed", "proxy path mcp/•••@inner failed"],
    ["credentials without a path", "dial 9ann:s3cret@inner:443 failed", "dial •••@inner:443 failed"],
    ["an e-mail address left as it is", "ann@example.com is not allowed", "ann@example.com is not allowed"],
    // A server that wraps its lines may break an address anywhere.
    [
      "an address broken in its query",
      "connect failed for https://h.example/mcp?token=ab\ncd-s3cret&v=2 (timeout)",
      "connect failed for https://h.example/mcp?token=•••&v=••• (timeout)",
    ],
    ["an address broken in its user info", "GET https://ann:s3\r\ncret@h.example/mcp", "GET https://•••@h.example/mcp"],
    ["an address broken twice", "GET https://h.example/mcp#ab\ncd\nef done", "GET https://h.example/mcp#••• done"],
    [
      "a line break after a whole address",
      "connect failed for https://h.example/mcp\nRetry later",
      "connect failed for https://h.example/mcp\nRetry later",
    ],
    [
      "addresses on lines of their own",
      "tried:\nhttps://a.example/?k=s3cret\nhttps://b.example/?k=s3cret",
      "tried:\nhttps://a.example/?k=•••\nhttps://b.example/?k=•••",
    ],
  ])("hides the secrets of %s", (_name, text, shown) => {
    expect(redactedMcpText(text)).toBe(shown);
  });

  // A stored value shows nowhere, whatever stands around it; short values would hide ordinary words.
  const stored = connection({
    url: "https://ann:pa%20ss@h.example/mcp;key=k3y-s3cret?token=t0ken-s3cret&v=2#fr4g-s3cret",
  });
  it.each([
    ["a query value in prose", "the server refused token t0ken-s3cret.", "the server refused token •••."],
    ["a value glued to other text", "auth=t0ken-s3cretXYZ failed", "auth=•••XYZ failed"],
    ["a decoded password", "login as ann with pa ss failed", "login as ann with ••• failed"],
    ["a path parameter value", "key k3y-s3cret expired", "key ••• expired"],
    ["a fragment", "unexpected fr4g-s3cret", "unexpected •••"],
    [
      "an encoded value inside another address",
      "GET host.example?resource=t0ken-s3cret%3D",
      "GET host.example?resource=•••%3D",
    ],
    ["a short value left as it is", "retry 2 of 3", "retry 2 of 3"],
  ])("hides %s", (_name, text, shown) => {
    expect(redactedMcpText(text, mcpSecretsOf(stored))).toBe(shown);
  });

  // A value that percent-encoding changes, written by an encoder of any kind.
  const encoded = connection({ url: "https://h.example/mcp?token=ab:cd-s3cret&code=e%C3%A9 f" });
  it.each([
    ["encoded as the page encodes", "refused ab%3Acd-s3cret", "refused •••"],
    ["encoded with small hex digits", "refused ab%3acd-s3cret", "refused •••"],
    ["encoded in part", "refused ab%3Acd%2Ds3cret", "refused •••"],
    ["a decoded value encoded again, its space as +", "code e%c3%a9+f rejected", "code ••• rejected"],
  ])("hides a stored value %s", (_name, text, shown) => {
    expect(redactedMcpText(text, mcpSecretsOf(encoded))).toBe(shown);
  });

  const signIn =
    "http://127.0.0.1:8000/oauth/authorize?response_type=code&client_id=korvane&code_challenge=Zx_9&state=st-1";
  it.each([
    [
      "the program's own sign-in address whole",
      `Failed to open browser for MCP sign-in. Open this URL manually: ${signIn}. Launch attempts: xdg-open exited with status 4`,
      `Failed to open browser for MCP sign-in. Open this URL manually: ${signIn}. Launch attempts: xdg-open exited with status 4`,
    ],
    [
      "a stored secret inside it, and an address in its attempts",
      `Failed to open browser for MCP sign-in. Open this URL manually: ${signIn}&resource=t0ken-s3cret. Launch attempts: open failed (https://h.example/?t=s3cret)`,
      `Failed to open browser for MCP sign-in. Open this URL manually: ${signIn}&resource=•••. Launch attempts: open failed (https://h.example/?t=•••)`,
    ],
    [
      "the same words from a server",
      `Server Error: Failed to open browser for MCP sign-in. Open this URL manually: ${signIn}.`,
      "Server Error: Failed to open browser for MCP sign-in. Open this URL manually: http://127.0.0.1:8000/oauth/authorize?response_type=•••&client_id=•••&code_challenge=•••&state=•••.",
    ],
  ])("shows %s", (_name, text, shown) => {
    expect(redactedMcpText(text, mcpSecretsOf(stored))).toBe(shown);
  });
});

// The card, the edit form and the managed app's status hide a stored address the same way.
describe("every place that shows a stored address", () => {
  it.each(addresses.filter(([, url]) => url.includes("s3cret")))("%s", (_name, url, shown) => {
    const stored = connection({ url, last_error: `connect failed for ${url.trim()}` });
    expect(mcpTargetLine(stored)).toBe(shown);
    expect(mcpFormFromConnection(stored).url).toBe(shown);
    const pill = statusPill({
      app_key: "notion",
      label: "Notion",
      transport: "streamable_http",
      url: "https://mcp.notion.example/mcp",
      connection: stored,
    });
    expect(pill?.detail).not.toContain("s3cret");
  });
});

describe("an edit of an address with secrets", () => {
  const stored = connection({ url: "https://ann:s3cret@h.example/mcp?token=s3cret" });

  it("keeps the stored address when the field is left as shown", () => {
    const built = buildMcpPayload(mcpFormFromConnection(stored), stored);
    expect(built.ok && built.payload).not.toHaveProperty("url");
    expect(JSON.stringify(built)).not.toContain("s3cret");
  });

  it("sends an address the user typed, and checks it", () => {
    const typed = buildMcpPayload({ ...mcpFormFromConnection(stored), url: "https://h.example/v2" }, stored);
    expect(typed.ok && typed.payload.url).toBe("https://h.example/v2");
    const refused = buildMcpPayload({ ...mcpFormFromConnection(stored), url: "https://bob:pw@h.example/" }, stored);
    expect(refused.ok).toBe(false);
  });

  it("sends a plain stored address as it is", () => {
    const plain = connection({ url: "https://h.example/mcp" });
    const built = buildMcpPayload(mcpFormFromConnection(plain), plain);
    expect(built.ok && built.payload.url).toBe("https://h.example/mcp");
  });
});
