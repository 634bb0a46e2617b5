import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { KnowledgeEvent } from "../shared/knowledgeEvent";
import type { KnowledgeDocument } from "./knowledgeRecords";

// The outlet as the page reads it; a test sets a new latest event and renders again.
const outlet = vi.hoisted(() => ({ accessToken: "token", knowledgeEvent: null as KnowledgeEvent | null }));
vi.mock("../shared/appOutletContext", () => ({ useAppOutletContext: () => outlet }));
// The tree is its own view; here it only hands paths to the page.
vi.mock("./FileAreaSidebar", () => ({
  FileAreaSidebar: ({ onOpenDocument }: { onOpenDocument: (path: string) => void }) => (
    <nav aria-label="File areas">
      {Object.keys(documents).map((path) => (
        <button key={path} type="button" onClick={() => onOpenDocument(path)}>
          {path}
        </button>
      ))}
    </nav>
  ),
}));

const { FileBrowserPage } = await import("./FileBrowserPage");

const documents: Record<string, KnowledgeDocument> = {
  "workspace/Notes.md": doc("workspace/Notes.md", "Notes", "# Notes\n\nPlain text.\n"),
  "workspace/board.html": doc(
    "workspace/board.html",
    "Board",
    "<!doctype html><html><head><style>p{color:red}</style></head><body><div data-sync-root>Cards</div></body></html>",
  ),
  "workspace/Kickoff.md": doc("workspace/Kickoff.md", "Kickoff", "---\ndeck: reveal\n---\n\n# Kickoff\n"),
};

// A text whose answer passes the desktop program's bound on what it reads.
const tooLarge = "workspace/huge.txt";
const answerBound = {
  code: "backend_error",
  message: "Korvane request failed: the server's answer is larger than 8 MiB, the most the desktop program reads",
  status: null,
};

function doc(path: string, title: string, content: string): KnowledgeDocument {
  return { id: path, path, title, content, revision: "r1", metadata: { live_sync: false } } as KnowledgeDocument;
}

type Call = { command: string; args: Record<string, unknown> };
let calls: Call[];
let printFailure: string | null;
// Documents changed on the server since the test began.
let written: Record<string, KnowledgeDocument>;

beforeEach(() => {
  calls = [];
  printFailure = null;
  outlet.knowledgeEvent = null;
  written = {};
  sessionStorage.clear();
  window.__KORVANE__ = {
    invoke: async (command, args = {}) => {
      calls.push({ command, args });
      if (command === "korvane_read_document_by_path" && args.path === tooLarge) throw answerBound;
      if (command === "korvane_read_document_by_path")
        return written[args.path as string] ?? documents[args.path as string];
      if (command === "korvane_print_document" && printFailure) throw printFailure;
      return null;
    },
    listen: () => () => {},
  };
});

afterEach(() => {
  delete window.__KORVANE__;
});

async function openPath(path: string) {
  const view = render(<FileBrowserPage />);
  fireEvent.click(within(screen.getByRole("navigation", { name: "File areas" })).getByRole("button", { name: path }));
  await screen.findByRole("heading", { level: 2, name: documents[path]!.title ?? "" });
  // The editors hand over their print action in an effect of the render that showed the document.
  await act(async () => {});
  return view;
}

async function printPage(): Promise<Record<string, unknown>> {
  fireEvent.click(screen.getByRole("button", { name: "Print page" }));
  // A deck's print part is loaded on first use.
  await vi.waitFor(() => expect(calls.some((call) => call.command === "korvane_print_document")).toBe(true), {
    timeout: 15_000,
  });
  return calls.find((call) => call.command === "korvane_print_document")!.args.request as Record<string, unknown>;
}

describe("FileBrowserPage document header", () => {
  it.each([
    { name: "Markdown prints its rendered element", path: "workspace/Notes.md", printed: /file-browser-markdown/ },
    { name: "a live document prints its own styles and body", path: "workspace/board.html", printed: /p\{color:red\}/ },
    { name: "a deck prints one slide a page", path: "workspace/Kickoff.md", printed: /print-pdf/ },
  ])(
    "$name",
    async ({ path, printed }) => {
      await openPath(path);
      const request = await printPage();
      expect(request.html).toMatch(printed);
      expect(request.title).toBe(documents[path]!.title);
    },
    20_000,
  );

  it("prints a deck on landscape slide paper", async () => {
    await openPath("workspace/Kickoff.md");
    expect(await printPage()).toMatchObject({ selfPrint: true, paperWidthPx: 998, paperHeightPx: 728 });
  }, 20_000);

  it("places a live document's toolbar in the header", async () => {
    await openPath("workspace/board.html");
    const host = screen.getByLabelText("HTML document controls");
    expect(within(host).getByRole("button", { name: "Save now" })).toBeInTheDocument();
  });

  it.each([
    { name: "Markdown", path: "workspace/Notes.md" },
    { name: "a deck", path: "workspace/Kickoff.md" },
  ])("gives $name no HTML controls", async ({ path }) => {
    await openPath(path);
    expect(screen.queryByLabelText("HTML document controls")).toBeNull();
  });

  it("shows a deck's own toolbar above its slides", async () => {
    await openPath("workspace/Kickoff.md");
    const body = document.querySelector(".file-browser-document-body") as HTMLElement;
    expect(within(body).getByRole("toolbar", { name: "Slide deck controls" })).toHaveTextContent("Edit markdown");
  });

  it("shows a failed print and clears it on the next action", async () => {
    await openPath("workspace/Notes.md");
    printFailure = "The print window could not be opened.";
    await printPage();
    expect(await screen.findByRole("alert")).toHaveTextContent("The print window could not be opened.");
    printFailure = null;
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Download file" })));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("FileBrowserPage knowledge events", () => {
  const reads = (path: string) =>
    calls.filter((call) => call.command === "korvane_read_document_by_path" && call.args.path === path).length;

  // A change to `path` on the server, then its event with `payload` as the page's latest.
  async function changeElsewhere(view: ReturnType<typeof render>, path: string, content: string, payload = {}) {
    written[path] = { ...documents[path]!, content, revision: "r2" };
    outlet.knowledgeEvent = {
      type: "knowledge.event",
      event_id: 7,
      path,
      action: "updated",
      payload,
    } as KnowledgeEvent;
    view.rerender(<FileBrowserPage />);
    expect(screen.queryByText(/^Loading /)).toBeNull();
    await act(async () => {});
  }

  it("meets unsaved edits of a live document with the conflict banner, its frame kept", async () => {
    const path = "workspace/board.html";
    const view = await openPath(path);
    const frame = document.querySelector("iframe.document-reader-html-frame") as HTMLIFrameElement;
    const edited = "<div data-sync-root>Cards and mine</div>";
    await act(async () => {
      window.dispatchEvent(
        new MessageEvent("message", { data: { type: "kvn:dirty", html: edited }, source: frame.contentWindow }),
      );
    });
    expect(screen.getByRole("status")).toHaveTextContent("Unsaved changes");
    await changeElsewhere(view, path, documents[path]!.content.replace("Cards", "Theirs"));
    expect(reads(path)).toBe(2);
    expect(document.querySelector("iframe.document-reader-html-frame")).toBe(frame);
    expect(screen.getByRole("status")).toHaveTextContent("Unsaved changes");
    expect(screen.getByRole("alert")).toHaveTextContent("This document changed elsewhere.");
  });

  it.each([
    { name: "without an origin is read again in place", payload: {}, reads: 2, shown: "Changed text." },
    { name: "with an origin is left alone", payload: { origin: "another-window" }, reads: 1, shown: "Plain text." },
  ])("a change $name", async ({ payload, reads: expected, shown }) => {
    const path = "workspace/Notes.md";
    const view = await openPath(path);
    const body = document.querySelector(".file-browser-markdown");
    await changeElsewhere(view, path, "# Notes\n\nChanged text.\n", payload);
    expect(reads(path)).toBe(expected);
    expect(screen.getByText(shown)).toBeInTheDocument();
    expect(document.querySelector(".file-browser-markdown")).toBe(body);
  });
});

describe("FileBrowserPage read failures", () => {
  it("says that a text larger than the program reads is too large for the reader", async () => {
    documents[tooLarge] = doc(tooLarge, "huge", "");
    try {
      render(<FileBrowserPage />);
      fireEvent.click(
        within(screen.getByRole("navigation", { name: "File areas" })).getByRole("button", { name: tooLarge }),
      );
      expect(await screen.findByRole("heading", { level: 2, name: "Unable to open file" })).toBeInTheDocument();
      expect(screen.getByRole("alert")).toHaveTextContent(
        "This file is too large for the reader: the server's answer for it is larger than 8 MiB, the most the desktop program reads.",
      );
    } finally {
      delete documents[tooLarge];
    }
  });
});
