import { renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { KnowledgeDocument } from "./knowledgeRecords";

const printed = vi.hoisted(() => [] as (Element | null | undefined)[]);
vi.mock("../documents", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../documents")>()),
  printElement: async (element: Element | null | undefined) => {
    printed.push(element);
  },
}));

const { useDocumentPrint } = await import("./useDocumentPrint");

const document_ = (path: string, content: string): KnowledgeDocument => ({
  id: "doc-1",
  path,
  title: path,
  content,
  revision: "1",
});

describe("useDocumentPrint", () => {
  it("prints the whole of a plain text, not the pieces drawn, its controls as marks", async () => {
    const { result } = renderHook(() => useDocumentPrint());
    const shown = document.createElement("div");
    shown.innerHTML = '<pre class="document-reader-plain-text"><span>only the first piece\n</span></pre>';
    result.current.markdownRef.current = shown;
    printed.length = 0;
    await result.current.print(document_("workspace/a.txt", "first line\nevil\u202etxt.exe\nlast line"), "a.txt");
    expect(printed).toHaveLength(1);
    expect(printed[0]!.textContent).toBe("first line\nevil⟨RLO⟩txt.exe\nlast line");
  });

  it("prints Markdown as it is drawn", async () => {
    const { result } = renderHook(() => useDocumentPrint());
    const shown = document.createElement("div");
    shown.innerHTML = "<h1>Notes</h1>";
    result.current.markdownRef.current = shown;
    printed.length = 0;
    await result.current.print(document_("workspace/notes.md", "# Notes"), "notes.md");
    expect(printed).toEqual([shown]);
  });
});
