import { describe, expect, it } from "vitest";
import { HttpError } from "../src/http/reply.js";
import { Router, splitRawPath } from "../src/http/router.js";

function router() {
  return new Router<string>()
    .add("PUT", "/v1/knowledge/folders/:folderId/members/by-email", "by-email")
    .add("PUT", "/v1/knowledge/folders/:folderId/members/:userId", "member")
    .add("POST", "/v1/integrations/mcp/apps/:appKey", "app")
    .add("POST", "/v1/integrations/mcp/:connectionId/auth-url", "auth-url")
    .add("GET", "/v1/knowledge/documents/*path", "read")
    .add("PUT", "/v1/knowledge/documents/*path/update", "update")
    .add("GET", "/v1/chat-conversations/:id", "conversation");
}

describe("router", () => {
  it.each([
    [
      "id with an encoded slash stays one segment",
      "GET",
      "/v1/chat-conversations/a%2Fb",
      "conversation",
      { id: "a/b" },
    ],
    ["encoded space and non-ASCII", "GET", "/v1/chat-conversations/a%20%C3%A9", "conversation", { id: "a é" }],
    ["by-email before the user id", "PUT", "/v1/knowledge/folders/f1/members/by-email", "by-email", { folderId: "f1" }],
    [
      "user id member route",
      "PUT",
      "/v1/knowledge/folders/f1/members/u%2F2",
      "member",
      { folderId: "f1", userId: "u/2" },
    ],
    ["managed app before connection id", "POST", "/v1/integrations/mcp/apps/notion", "app", { appKey: "notion" }],
    ["rest segment keeps the path", "GET", "/v1/knowledge/documents/~/raw/a%20b.md", "read", { path: "~/raw/a b.md" }],
    [
      "rest segment followed by a literal",
      "PUT",
      "/v1/knowledge/documents/workspace/x.md/update",
      "update",
      { path: "workspace/x.md" },
    ],
    ["trailing slash is ignored", "GET", "/v1/chat-conversations/c1/", "conversation", { id: "c1" }],
  ])("%s", (_name, method, path, handler, params) => {
    const found = router().lookup(method, splitRawPath(path));
    expect(found.kind).toBe("found");
    if (found.kind !== "found") return;
    expect(found.match.route.handler).toBe(handler);
    expect(found.match.params).toEqual(params);
  });

  it("tells a known path with another method from an unknown path", () => {
    expect(router().lookup("DELETE", splitRawPath("/v1/chat-conversations/c1"))).toEqual({
      kind: "method_not_allowed",
      allowed: ["GET"],
    });
    expect(router().lookup("GET", splitRawPath("/v1/nothing")).kind).toBe("none");
    expect(router().lookup("GET", splitRawPath("/v1/knowledge/documents")).kind).toBe("none");
  });

  it("refuses malformed percent-encoding as a bad path", () => {
    expect(() => splitRawPath("/v1/chat-conversations/%E0%A4%A")).toThrow(HttpError);
  });
});
