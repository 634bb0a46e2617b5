import { beforeEach, describe, expect, it } from "vitest";
import { clearLiveHtmlDrafts, loadLiveHtmlDraft, saveLiveHtmlDraft, type DraftOwner } from "./liveHtmlDrafts";

const server = "http://127.0.0.1:8000";
const ada: DraftOwner = { serverOrigin: server, userId: "u1" };
const path = "Boards/sales.html";

beforeEach(() => {
  localStorage.clear();
});

describe("live document drafts", () => {
  it.each<[string, DraftOwner | null, boolean]>([
    ["its maker", ada, true],
    ["another user of the same server", { serverOrigin: server, userId: "u2" }, false],
    ["the same user id on another server", { serverOrigin: "https://korvane.example.com", userId: "u1" }, false],
    // Unencoded, "http://127.0.0.1" + "8000:u1" would spell the maker's key.
    ["a user id that spells the maker's port", { serverOrigin: "http://127.0.0.1", userId: "8000:u1" }, false],
    ["nobody signed in", null, false],
  ])("a draft is found by %s", (_name, reader, found) => {
    saveLiveHtmlDraft(ada, path, "r1", "<div data-sync-root>A</div>", 5);
    const expected = found ? { syncRootHtml: "<div data-sync-root>A</div>", savedAt: 5 } : null;
    expect(loadLiveHtmlDraft(reader, path, "r1")).toEqual(expected);
  });

  it("keeps nothing for nobody", () => {
    saveLiveHtmlDraft(null, path, "r1", "<div data-sync-root>A</div>");
    expect(localStorage.length).toBe(0);
  });

  it("is not found through a key stored before its maker was part of it", () => {
    localStorage.setItem(`korvane.liveHtmlDraft.v1:${path}:r1`, JSON.stringify({ syncRootHtml: "x", savedAt: 1 }));
    expect(loadLiveHtmlDraft(ada, path, "r1")).toBeNull();
  });

  it("clears the maker's drafts of one path, every revision, and leaves others' and other paths' alone", () => {
    const bob: DraftOwner = { serverOrigin: server, userId: "u2" };
    saveLiveHtmlDraft(ada, path, "r1", "a1");
    saveLiveHtmlDraft(ada, path, "r2", "a2");
    saveLiveHtmlDraft(ada, "Boards/other.html", "r1", "a3");
    saveLiveHtmlDraft(bob, path, "r1", "b1");
    clearLiveHtmlDrafts(ada, path);
    expect([loadLiveHtmlDraft(ada, path, "r1"), loadLiveHtmlDraft(ada, path, "r2")]).toEqual([null, null]);
    expect(loadLiveHtmlDraft(ada, "Boards/other.html", "r1")?.syncRootHtml).toBe("a3");
    expect(loadLiveHtmlDraft(bob, path, "r1")?.syncRootHtml).toBe("b1");
  });
});
