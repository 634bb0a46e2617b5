import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { isHtmlDocument, saveDocumentAs, saveFileName, type SavableDocument } from "./saveDocument";

type Clicked = { href: string; download: string; attached: boolean };
let clicked: Clicked[];
let blobs: Blob[];

function installBridge(invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>) {
  const spy = vi.fn(invoke);
  window.__KORVANE__ = { invoke: spy, listen: () => () => {} };
  return spy;
}

beforeEach(() => {
  delete window.__KORVANE__;
  clicked = [];
  blobs = [];
  URL.createObjectURL = vi.fn((blob: Blob) => {
    blobs.push(blob);
    return "blob:save-1";
  });
  URL.revokeObjectURL = vi.fn();
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
    clicked.push({ href: this.href, download: this.download, attached: document.body.contains(this) });
  });
});

afterEach(() => {
  delete window.__KORVANE__;
  vi.restoreAllMocks();
});

describe("isHtmlDocument", () => {
  it.each<[string, SavableDocument, boolean]>([
    ["path ending in .html", { path: "reports/q3.html", title: "Q3", content: "# Q3" }, true],
    ["path ending in .htm", { path: "old/page.HTM", title: null, content: "" }, true],
    ["title ending in .html", { path: "docs/abc", title: "Report.final.html", content: "" }, true],
    [".html followed by white space", { path: "a.html", title: "Notes", content: "" }, true],
    [".html inside a word", { path: "a.htmlx", title: "b.html5", content: "text" }, false],
    ["Markdown by name and content", { path: "notes/plan.md", title: "Plan", content: "# Plan" }, false],
    ["doctype after white space", { path: "x", title: "x", content: "\n  <!DOCTYPE HTML>\n<p>" }, true],
    ["doctype with a public id", { path: "x", title: "x", content: '<!doctype html PUBLIC "-//W3C">' }, true],
    ["opening html tag", { path: "x", title: "x", content: '<HTML lang="en"><body>' }, true],
    ["bare html tag", { path: "x", title: "x", content: "<html>" }, true],
    ["html tag later in the text", { path: "x", title: "x", content: "See <html> tags" }, false],
    ["a tag that only starts with html", { path: "x", title: "x", content: "<htmlish>" }, false],
    ["no name, no content", {}, false],
  ])("%s", (_label, document, expected) => {
    expect(isHtmlDocument(document)).toBe(expected);
  });
});

describe("saveFileName", () => {
  it.each<[string, SavableDocument, string | undefined, string, string]>([
    [
      "keeps a title with inner dots, drops its one extension",
      { title: "Report.final.html" },
      undefined,
      "html",
      "Report.final.html",
    ],
    ["replaces runs of unsafe characters by one hyphen", { title: "???" }, undefined, "md", "-.md"],
    ["given name wins over the title", { title: "Title" }, "Given: name", "md", "Given- name.md"],
    ["a blank given name falls back to the title", { title: "Plan" }, "   ", "md", "Plan.md"],
    ["last non-empty path segment without title", { path: "a/b/Notes.md/" }, undefined, "md", "Notes.md"],
    ["nothing at all", {}, undefined, "md", "document.md"],
    ["only an extension", { title: ".md" }, undefined, "md", "document.md"],
    ["white space collapsed and trimmed", { title: "  Q3 \t\n plan  .md" }, undefined, "md", "Q3 plan.md"],
    ["every unsafe character", { title: 'a\\b/c:d*e?f"g<h>i|j' }, undefined, "md", "a-b-c-d-e-f-g-h-i-j.md"],
  ])("%s", (_label, document, name, extension, expected) => {
    expect(saveFileName(document, extension, name)).toBe(expected);
  });

  it("keeps at most 120 characters of the base, counting astral characters once", () => {
    expect(saveFileName({ title: "a".repeat(200) }, "md")).toBe(`${"a".repeat(120)}.md`);
    expect(saveFileName({ title: "😀".repeat(130) }, "md")).toBe(`${"😀".repeat(120)}.md`);
  });
});

describe("saveDocumentAs", () => {
  it("in the desktop hands the text to the native command and ignores its answer", async () => {
    const invoke = installBridge(async () => false);
    await saveDocumentAs({ path: "r/q3.html", title: "Report.final.html", content: "<!doctype html><p>x" });
    expect(invoke.mock.calls).toEqual([
      [
        "korvane_save_text_file",
        { request: { contents: "<!doctype html><p>x", extension: "html", filename: "Report.final.html" } },
      ],
    ]);
    expect(clicked).toEqual([]);
  });

  it("in the desktop rejects with the command's error text", async () => {
    installBridge(async () => {
      throw "Choose a local file path to save this document.";
    });
    await expect(saveDocumentAs({ title: "Plan", content: "# Plan" })).rejects.toBe(
      "Choose a local file path to save this document.",
    );
  });

  it("outside the desktop downloads a blob of the content under the file name", async () => {
    await saveDocumentAs({ path: "notes/plan.md", title: "Plan", content: "# Plan" }, "My plan");
    expect(clicked).toEqual([{ href: "blob:save-1", download: "My plan.md", attached: true }]);
    expect(blobs.map((blob) => blob.type)).toEqual(["text/markdown"]);
    expect(await blobs[0]?.text()).toBe("# Plan");
    expect(document.querySelectorAll("a")).toHaveLength(0);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:save-1");
  });

  it("outside the desktop marks an HTML document as text/html", async () => {
    await saveDocumentAs({ path: "site/index.htm", title: "", content: "<p>hi</p>" });
    expect(clicked.map((c) => c.download)).toEqual(["index.html"]);
    expect(blobs.map((blob) => blob.type)).toEqual(["text/html"]);
  });
});
