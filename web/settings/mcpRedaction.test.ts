import { describe, expect, it } from "vitest";
import { statusPill } from "./ManagedAppsPanel";
import { buildMcpPayload, mcpFormFromConnection, mcpTargetLine } from "./mcpForm";
import { redactedMcpText, redactedMcpUrl } from "./mcpRedaction";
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
  ])("hides the secrets of %s", (_name, text, shown) => {
    expect(redactedMcpText(text)).toBe(shown);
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
