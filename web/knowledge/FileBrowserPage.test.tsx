import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { KnowledgeDocument } from "./knowledgeRecords";

vi.mock("../shared/appOutletContext", () => ({
  useAppOutletContext: () => ({ accessToken: "token", knowledgeEvent: null }),
}));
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

function doc(path: string, title: string, content: string): KnowledgeDocument {
  return { id: path, path, title, content, revision: "r1", metadata: { live_sync: false } } as KnowledgeDocument;
}

type Call = { command: string; args: Record<string, unknown> };
let calls: Call[];
let printFailure: string | null;

beforeEach(() => {
  calls = [];
  printFailure = null;
  sessionStorage.clear();
  window.__KORVANE__ = {
    invoke: async (command, args = {}) => {
      calls.push({ command, args });
      if (command === "korvane_read_document_by_path") return documents[args.path as string];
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
  render(<FileBrowserPage />);
  fireEvent.click(within(screen.getByRole("navigation", { name: "File areas" })).getByRole("button", { name: path }));
  await screen.findByRole("heading", { level: 2, name: documents[path]!.title ?? "" });
  // The editors hand over their print action in an effect of the render that showed the document.
  await act(async () => {});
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
