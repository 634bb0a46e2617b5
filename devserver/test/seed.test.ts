// The seeded demo workspace works on a first tour: its links lead somewhere and its pins open as applications.
import { describe, expect, it } from "vitest";
import { planAnswer } from "../src/assistant.js";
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

  it("has every file a demo answer's cards name in the workspace", async () => {
    const { access } = await server().login();
    const known = new Set<string>();
    for (const root of ["workspace", "~", "skills", "strategy", "finance"]) {
      const tree = await server().ok("GET", `/v1/knowledge/tree?path=${encodeURIComponent(root)}&depth=8`, {
        token: access,
      });
      for (const entry of tree.entries as { path: string }[]) known.add(entry.path);
    }
    const paths = (value: unknown): string[] =>
      Array.isArray(value)
        ? value.flatMap(paths)
        : typeof value === "object" && value !== null
          ? Object.entries(value).flatMap(([key, inner]) =>
              key === "path" && typeof inner === "string" ? [inner] : paths(inner),
            )
          : [];
    const seeded = await server().ok("GET", "/v1/chat-conversations", { token: access });
    const seededMessages = [];
    for (const { id } of seeded.conversations as { id: string }[])
      seededMessages.push(...(await server().ok("GET", `/v1/chat-conversations/${id}`, { token: access })).messages);
    const answers = [
      ["the default turn", planAnswer("What is on the roadmap?", null)],
      ["a scripted turn", planAnswer("What is on the roadmap?", { answer: "Done." })],
      ["the seeded conversations", seededMessages],
    ] as const;
    for (const [name, answer] of answers) {
      const named = paths(answer);
      expect(named.length, name).toBeGreaterThan(0);
      expect(
        named.filter((path) => !known.has(path)),
        name,
      ).toEqual([]);
    }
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
