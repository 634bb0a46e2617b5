import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { DocumentReaderContent } from "./DocumentReaderContent";
import type { KnowledgeDocument } from "./knowledgeRecords";

const document = (path: string, metadata: KnowledgeDocument["metadata"] = null): KnowledgeDocument => ({
  id: "doc-1",
  path,
  title: path,
  content: "First line\nsecond line\n\n  indented",
  revision: "1",
  createdAt: null,
  updatedAt: null,
  metadata,
});

function shown(record: KnowledgeDocument) {
  const { container } = render(
    <DocumentReaderContent
      accessToken="token"
      kind="document"
      document={record}
      lastKnowledgeEventSource={null}
      onOpenDocument={() => {}}
      onOpenWikiTarget={() => {}}
      onRemoteUpdate={() => {}}
    />,
  );
  return container.querySelector(".document-reader-markdown")!;
}

describe("DocumentReaderContent text documents", () => {
  it.each([
    ["a text file", document("workspace/notes.txt", { content_type: "text/markdown" })],
    ["a document typed as plain text", document("workspace/notes", { content_type: "text/plain" })],
  ])("shows %s as written, each line break kept", (_name, record) => {
    const body = shown(record);
    expect(body.querySelector("pre")?.textContent).toBe("First line\nsecond line\n\n  indented");
  });

  it("shows a bidirectional control as a named mark, so that the text around it reads in its own order", () => {
    const body = shown({ ...document("workspace/files.txt"), content: "evil\u202etxt.exe\nnext" });
    expect(body.querySelector("pre")?.textContent).toBe("evil⟨RLO⟩txt.exe\nnext");
    expect(body.querySelector(".document-reader-bidi-mark")?.getAttribute("title")).toContain("U+202E");
  });

  it("shows a Markdown note as Markdown, where a single line break joins the lines", () => {
    const body = shown(document("workspace/notes.md"));
    expect(body.querySelector("pre")).toBeNull();
    expect(body.querySelector("p")?.textContent).toBe("First line\nsecond line");
  });
});
