import { describe, expect, it } from "vitest";
import type { ChatAttachmentRef, StoredChatMessage } from "../../shared/chatTypes";
import {
  agentRunMessage,
  normalizeChatMessage,
  normalizeConversationMessages,
  sceneForPrompt,
  sourceFromCitation,
  unwrapWebAddress,
} from "./messageModel";

const stored = (fields: Partial<StoredChatMessage>): StoredChatMessage => ({
  id: "m1",
  conversation_id: "c",
  role: "assistant",
  content: "",
  ...fields,
});

const fileAsset = (id: string, filename: string, status: string): ChatAttachmentRef => ({
  kind: "file_asset",
  file_id: id,
  pointer_id: `pointer-${id}`,
  path: `/uploads/${filename}`,
  filename,
  content_type: "text/markdown",
  size_bytes: 1,
  status,
});

describe("normalizeChatMessage", () => {
  it.each([
    [
      "incomplete keeps its content and notes it, even with error details",
      stored({
        content: "\r\n  Partial\r\nanswer",
        completion_status: "incomplete",
        error_details: "provider returned error",
      }),
      { text: "Partial\nanswer", statusNote: "Incomplete response recovered" },
    ],
    [
      "error details map to the chat's wording",
      stored({ content: "x", error_details: "PROVIDER RETURNED ERROR" }),
      { text: "Upstream error" },
    ],
    ["plain content with CR line breaks", stored({ content: "a\rb\r\nc" }), { text: "a\nb\nc" }],
  ])("%s", (_name, message, expected) => {
    expect(normalizeChatMessage(message, "portfolio")).toMatchObject(expected);
  });

  it.each([
    ["a blank user message", stored({ role: "user", content: "  " })],
    ["a tool role", stored({ role: "tool", content: "x" })],
  ])("drops %s", (_name, message) => {
    expect(normalizeChatMessage(message, "portfolio")).toBeNull();
  });

  it.each([
    [
      "none of them (null)",
      stored({ content: "x", attachments: null, citations: null, generated_documents: null }),
      {},
    ],
    ["empty ones", stored({ content: "x", attachments: [], citations: [], generated_documents: [] }), {}],
    [
      "a citation and a document",
      stored({
        content: "x",
        citations: [{ url: "https://example.org/a" }],
        generated_documents: [{ id: "d1", type: "pdf_report", title: "Brief" }],
      }),
      { sources: 1, generatedDocuments: 1 },
    ],
    [
      "only attachments not ready yet",
      stored({ content: "x", attachments: [fileAsset("f1", "a.md", "processing")] }),
      {},
    ],
  ])("the lists of a message with %s", (_name, message, expected) => {
    const ui = normalizeChatMessage(message, "portfolio")!;
    const lists = Object.fromEntries(
      (["attachments", "sources", "generatedDocuments"] as const)
        .filter((key) => key in ui)
        .map((key) => [key, ui[key]!.length]),
    );
    expect(lists).toEqual(expected);
  });

  it("keeps only ready attachments", () => {
    const message = normalizeChatMessage(
      stored({
        role: "user",
        content: "see file",
        attachments: [fileAsset("f1", "a.md", "ready"), fileAsset("f2", "b.md", "processing")],
      }),
      "portfolio",
    );
    expect(message?.attachments?.map((ref) => ref.filename)).toEqual(["a.md"]);
  });

  it("reads file reads, changes and tool activities from stored activities", () => {
    const message = normalizeChatMessage(
      stored({
        content: "done",
        activities: [
          {
            type: "file_read",
            message: "Read plan",
            path: "ops/plan.md",
            filename: "0b8f3c1e-2d4a-4f6b-9c8d-1a2b3c4d5e6f",
            count: 1,
          },
          { type: "file_read", path: "ops/other.md" },
          { type: "file_change", action: "renamed", path: "ops/plan.md", title: "Plan" },
          { type: "file_change", action: "created" },
          { type: "tool", tool: "listTree", message: "listTree", path: "~/raw" },
          { type: "search", message: "   " },
          { activity: "skill", message: "skill: summarise" },
        ],
      }),
      "portfolio",
    );
    expect(message?.fileReadCount).toBe(2);
    expect(message?.readActivities).toEqual([
      { message: "Read plan", count: 1, path: "ops/plan.md", filename: "plan.md" },
      { message: "Read file.", path: "ops/other.md", filename: "other.md" },
    ]);
    expect(message?.fileChanges).toEqual([
      { action: "changed", path: "ops/plan.md", filename: "plan.md", displayTitle: "Plan" },
    ]);
    expect(message?.liveActivities).toEqual([
      { kind: "tool_call", message: "Searching ~/raw", tool: "listTree" },
      { kind: "skill", message: "skill: summarise" },
    ]);
  });

  it("counts reads from tool summaries when there are no read activities", () => {
    const byTool = normalizeChatMessage(
      stored({
        tool_call_summaries: [
          { tool: "readDocument", summary: "Read roadmap.md" },
          { tool: "readDocumentByPath", summary: "opened x" },
        ],
      }),
      "portfolio",
    );
    expect(byTool?.fileReadCount).toBe(1);
    const typed = normalizeChatMessage(
      stored({ tool_call_summaries: [{ type: "file_read" }, { type: "file_read", summary: "Read b" }] }),
      "portfolio",
    );
    expect(typed?.readActivities).toEqual([
      { message: "read file: 1", count: 1 },
      { message: "Read b", count: 2 },
    ]);
  });

  it.each([
    ["up", "up"],
    [null, null],
    ["meh", undefined],
  ])("feedback %s → %s", (feedback, expected) => {
    expect(normalizeChatMessage(stored({ feedback }), "portfolio")?.feedback).toBe(expected);
  });

  it("hides e-mail drafts among generated documents", () => {
    const message = normalizeChatMessage(
      stored({
        generated_documents: [
          {
            id: "d1",
            type: "pdf",
            title: "Brief",
            scopeType: "chat",
            scopeId: "c1",
            estimatedPages: 2,
            currentPdf: { downloadUrl: "/v1/x.pdf", filename: "brief.pdf" },
          },
          { id: "d2", type: "email_draft", title: "Mail" },
        ],
      }),
      "portfolio",
    );
    expect(message?.generatedDocuments?.map((document) => document.id)).toEqual(["d1"]);
    expect(message?.generatedDocuments?.[0]?.currentPdf).toEqual({ downloadUrl: "/v1/x.pdf", filename: "brief.pdf" });
  });
});

describe("sources from citations", () => {
  it.each([
    [
      "a redirect link's uddg target",
      { type: "web_search_result", href: "//duckduckgo.com/l/?uddg=https%3A%2F%2Fexample.org%2Fa&rut=x" },
      {
        url: "https://example.org/a",
        kind: "web_search_result",
        path: "https://example.org/a",
        title: "https://example.org/a",
        id: "https://example.org/a",
      },
    ],
    [
      "an address nested deep in the values",
      { meta: { links: ["not a link", "https://deep.example/x"] } },
      { url: "https://deep.example/x", kind: "web_search_result" },
    ],
    [
      "a workspace document",
      {
        type: "korvane_document",
        index: 4,
        document: { id: "doc-1", path: "ops/plan.md", title: "Plan" },
        locator: { quote: "Ship it", line_start: 3, line_end: "5" },
      },
      {
        id: "doc-1",
        kind: "korvane_document",
        path: "ops/plan.md",
        title: "Plan",
        citationIndex: 4,
        content: "Ship it",
        quote: "Ship it",
        lineNumber: 3,
        lineEnd: 5,
        documentId: "doc-1",
      },
    ],
    [
      "nothing known",
      { snippet: "words" },
      { id: "citation-1-1", kind: "unknown", path: "citation-1", title: "Citation 1", content: "words" },
    ],
    ["a non-web scheme is no address", { url: "ftp://files.example/a" }, { kind: "unknown", path: "citation-1" }],
  ])("%s", (_name, citation, expected) => {
    expect(sourceFromCitation(citation, 0)).toMatchObject(expected);
  });

  it.each([
    ["a plain address", "https://example.org/", "https://example.org/"],
    ["a relative redirect with rut", "/l/?rut=https%3A%2F%2Fa.example%2F", "https://a.example/"],
    ["a relative path that is not a redirect", "/search?q=x", null],
    ["a redirect without a usable target", "/l/?uddg=notaurl", null],
  ])("unwrap %s", (_name, value, expected) => {
    expect(unwrapWebAddress(value)).toBe(expected);
  });
});

describe("sceneForPrompt", () => {
  it.each([
    ["Who manages the CAPITAL call?", "vardell-equity"],
    ["Summarise the ops meeting", "portfolio-meeting"],
    ["Find my notes", "portfolio-meeting"],
    ["What develops next quarter?", "portfolio"],
  ])("%s → %s", (prompt, scene) => {
    expect(sceneForPrompt(prompt)).toBe(scene);
  });

  it("takes a conversation's scene from its first user message", () => {
    const messages = normalizeConversationMessages({
      id: "c",
      title: "capital plan",
      created_at: "2026-01-01T00:00:00Z",
      updated_at: "2026-01-01T00:00:00Z",
      messages: [stored({ id: "u", role: "user", content: "meeting notes" }), stored({ id: "a", content: "ok" })],
    });
    expect(messages.map((message) => message.scene)).toEqual(["portfolio-meeting", "portfolio-meeting"]);
  });
});

describe("agentRunMessage", () => {
  it.each([
    ["a summary", { id: "r", status: "succeeded", output_summary: "Found 3 things" }, "Found 3 things"],
    [
      "error details first",
      { id: "r", status: "failed", output_summary: "x", error_details: "stream closed with reason" },
      "There was an error trying to reach the AI server.",
    ],
    ["a failed run without text", { id: "r", status: "failed" }, "Deep Research failed."],
    ["another status", { id: "r", status: "cancelled" }, "Deep Research run cancelled."],
  ])("%s", (_name, run, expected) => {
    expect(agentRunMessage(run, "portfolio").text).toBe(expected);
  });
});
