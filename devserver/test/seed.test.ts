// The seeded demo workspace works on a first tour: its links lead somewhere and its pins open as applications.
import { describe, expect, it } from "vitest";
import { useServer } from "./helpers.js";

const server = useServer();

const documentPath = (path: string) => `/v1/knowledge/documents/${path.split("/").map(encodeURIComponent).join("/")}`;

describe("seeded workspace", () => {
  it("has every wiki link of its shared Markdown documents lead to a document", async () => {
    const { access } = await server().login();
    const tree = await server().ok("GET", "/v1/knowledge/tree?path=workspace&depth=8", { token: access });
    const markdown = (tree.entries as { path: string }[]).map((entry) => entry.path).filter((p) => p.endsWith(".md"));
    const links: string[] = [];
    for (const path of markdown) {
      const { content } = await server().ok("GET", documentPath(path), { token: access });
      for (const match of (content as string).matchAll(/\[\[([^\]|]+)(?:\|[^\]]*)?\]\]/g)) links.push(match[1]!.trim());
    }
    expect(links.length).toBeGreaterThanOrEqual(2);
    const missing: string[] = [];
    for (const target of links)
      if ((await server().call("GET", documentPath(target), { token: access })).status !== 200) missing.push(target);
    expect(missing).toEqual([]);
  });

  it("pins only live HTML documents, which the pinned view is for", async () => {
    const { access } = await server().login();
    const { applications } = await server().ok("GET", "/v1/pinned-applications", { token: access });
    expect(applications.length).toBeGreaterThan(0);
    for (const pin of applications as { path: string; title: string }[]) {
      const document = await server().ok("GET", documentPath(pin.path), { token: access });
      expect(pin.path, pin.title).toMatch(/\.html$/);
      expect(document.content, pin.title).toContain("data-sync-root");
    }
  });
});
