import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ReaderDocument } from "../documentCommands";
import { SlideDocument } from "./SlideDocument";

type Call = {
  command: string;
  args: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
};
let calls: Call[];

beforeEach(() => {
  vi.useFakeTimers();
  calls = [];
  window.__KORVANE__ = {
    invoke: (command, args) =>
      new Promise((resolve, reject) => calls.push({ command, args: args ?? {}, resolve, reject })),
    listen: () => () => {},
  };
});

afterEach(() => {
  vi.useRealTimers();
  delete window.__KORVANE__;
});

const deck = (body: string) => `---\ndeck: reveal\n---\n${body}`;

function doc(overrides: Partial<ReaderDocument> = {}): ReaderDocument {
  return { id: "d1", path: "Decks/q3.md", title: "Q3", content: deck("# One"), revision: "r1", ...overrides };
}

const saves = () => calls.filter((call) => call.command === "korvane_knowledge_document_update_content");

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

function openEditor(props: Partial<Parameters<typeof SlideDocument>[0]> = {}) {
  const view = render(<SlideDocument accessToken="t" document={doc()} isExpanded {...props} />);
  fireEvent.click(screen.getByRole("button", { name: "Edit markdown" }));
  return { view, source: screen.getByRole("textbox", { name: "Deck markdown source" }) };
}

describe("SlideDocument", () => {
  it("shows the deck in a sandboxed frame built from its body", () => {
    render(<SlideDocument accessToken="t" document={doc()} />);
    const frame = document.querySelector("iframe")!;
    expect(frame.getAttribute("sandbox")).toBe("allow-forms allow-popups allow-popups-to-escape-sandbox allow-scripts");
    expect(frame.getAttribute("srcdoc")).toMatch(/<textarea data-template>\s*# One<\/textarea>/);
    expect(screen.queryByRole("button", { name: "Present" })).toBeNull();
  });

  it("saves 750 ms after the last edit and reports the new revision", async () => {
    const onRemoteUpdate = vi.fn();
    const { source } = openEditor({ onRemoteUpdate });
    expect(source).toHaveAttribute("spellcheck", "false");
    fireEvent.change(source, { target: { value: deck("# One\n\n---\n\n# Two") } });
    act(() => vi.advanceTimersByTime(500));
    fireEvent.change(source, { target: { value: deck("# One\n\n---\n\n# Three") } });
    act(() => vi.advanceTimersByTime(749));
    expect(saves()).toHaveLength(0);
    expect(screen.getByRole("status").textContent).toBe("Unsaved changes");
    act(() => vi.advanceTimersByTime(1));
    expect(saves().map((call) => call.args.content)).toEqual([deck("# One\n\n---\n\n# Three")]);
    saves()[0]!.resolve({ revision: "r2" });
    await settle();
    expect(onRemoteUpdate).toHaveBeenCalledWith(deck("# One\n\n---\n\n# Three"), "r2");
    expect(screen.getByRole("status").textContent).toBe("Saved");
  });

  it("opens the deck conflict on 409 and keeps mine against the latest revision", async () => {
    const { source } = openEditor();
    fireEvent.change(source, { target: { value: deck("# Mine") } });
    fireEvent.click(screen.getByRole("button", { name: "Save now" }));
    saves()[0]!.reject(Object.assign(new Error("changed"), { httpStatus: 409 }));
    await settle();
    expect(screen.getByText("This deck changed elsewhere.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Keep mine" }));
    calls.find((call) => call.command === "korvane_read_document_by_path")!.resolve(doc({ revision: "r5" }));
    await settle();
    expect(saves()[1]!.args).toMatchObject({ content: deck("# Mine"), revision: "r5" });
  });

  it("presents above the page and leaves on Escape", () => {
    render(<SlideDocument accessToken="t" document={doc()} isExpanded />);
    fireEvent.click(screen.getByRole("button", { name: "Present" }));
    const overlay = document.querySelector(".slide-presentation")!;
    expect(overlay.querySelector("iframe")!.getAttribute("srcdoc")).toContain("var PRESENTATION = true");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(document.querySelector(".slide-presentation")).toBeNull();
  });

  it("ends the presentation when its own frame asks, and only then", () => {
    render(<SlideDocument accessToken="t" document={doc()} isExpanded />);
    fireEvent.click(screen.getByRole("button", { name: "Present" }));
    const presentationFrame = document.querySelector(".slide-presentation iframe") as HTMLIFrameElement;
    const inlineFrame = document.querySelector(".slide-document iframe") as HTMLIFrameElement;
    act(() => {
      window.dispatchEvent(
        new MessageEvent("message", { data: { type: "kvn:exit-present" }, source: inlineFrame.contentWindow }),
      );
    });
    expect(document.querySelector(".slide-presentation")).not.toBeNull();
    act(() => {
      window.dispatchEvent(
        new MessageEvent("message", { data: { type: "kvn:exit-present" }, source: presentationFrame.contentWindow }),
      );
    });
    expect(document.querySelector(".slide-presentation")).toBeNull();
  });

  it("reopens a new revision on the slide the frame reports within 400 ms", () => {
    const view = render(<SlideDocument accessToken="t" document={doc()} />);
    const frame = document.querySelector("iframe") as HTMLIFrameElement;
    view.rerender(
      <SlideDocument accessToken="t" document={doc({ revision: "r9", content: deck("# One\n\n---\n\n# New") })} />,
    );
    act(() => {
      window.dispatchEvent(
        new MessageEvent("message", {
          data: { type: "kvn:slide-state", indexh: 4, indexv: 2 },
          source: frame.contentWindow,
        }),
      );
    });
    act(() => vi.advanceTimersByTime(400));
    const srcdoc = document.querySelector("iframe")!.getAttribute("srcdoc")!;
    expect(srcdoc).toContain("# New");
    expect(srcdoc).toContain('var POSITION = {"h":4,"v":2}');
  });
});
