import { describe, expect, it, vi } from "vitest";
import { markdownView, nextMarkdownView, plainPieces, settledMarkdownView, type MarkdownView } from "./growingMarkdown";

// The characters every preparation of the whole text went over.
const prepared = vi.hoisted(() => ({ characters: 0 }));
vi.mock("./markdownText", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./markdownText")>();
  return {
    ...actual,
    prepareMessageMarkdown: (text: string) => {
      prepared.characters += text.length;
      return actual.prepareMessageMarkdown(text);
    },
  };
});

const paragraphs = (count: number) =>
  Array.from({ length: count }, (_, index) => `Paragraph ${index} of the answer, with [[Doc]] and [1] in it.`).join(
    "\n\n",
  );

function grow(text: string, steps: number): MarkdownView[] {
  let view = markdownView("");
  const views: MarkdownView[] = [];
  for (let step = 1; step <= steps; step += 1) {
    view = nextMarkdownView(view, text.slice(0, Math.round((text.length * step) / steps)));
    views.push(view);
  }
  return views;
}

describe("a growing message's view", () => {
  it("a short answer renders whole on every change", () => {
    const text = paragraphs(40);
    for (const view of grow(text, 200)) {
      expect(view.rendered).toBe(view.text);
      expect(plainPieces(view)).toEqual([]);
    }
  });

  it("a long answer of many blocks prepares a bounded multiple of its length, not the whole text per delta", () => {
    const text = paragraphs(16_000);
    prepared.characters = 0;
    const views = grow(text, 2_000);
    // Once per delta would be 1,000 times the text.
    expect(prepared.characters / text.length).toBeLessThan(150);
    const last = views.at(-1)!;
    expect(last.text).toBe(text);
    expect(last.rendered.length).toBeLessThan(text.length);
    // Seconds of work when the machine is idle: room for a busy one.
  }, 180_000);

  it("shows the text past its last render plain, in pieces that keep their bounds, until it settles", () => {
    const text = "word ".repeat(200_000);
    const views = grow(text, 50);
    const waiting = views.filter((view) => view.rendered !== view.text);
    expect(waiting.length).toBeGreaterThan(1);
    for (const view of waiting) {
      const pieces = plainPieces(view);
      expect(view.rendered + pieces.join("")).toBe(view.text);
      // Each but the last ends at the first white space past its length.
      for (const piece of pieces.slice(0, -1)) expect([piece.length, piece.at(-1)]).toEqual([16 * 1024 + 1, " "]);
    }
    // While the rendered start stays, the text's growth changes only its last piece and adds new ones.
    const same = waiting.findIndex((view, index) => waiting[index + 1]?.rendered === view.rendered);
    const [shorter, longer] = [plainPieces(waiting[same]!), plainPieces(waiting[same + 1]!)];
    expect(longer.slice(0, shorter.length - 1)).toEqual(shorter.slice(0, -1));
    const settled = settledMarkdownView(views.at(-1)!);
    expect([settled.rendered, plainPieces(settled)]).toEqual([text, []]);
    expect(settled.blocks.join("\n")).toBe(markdownView(text).prepared.body);
  });

  it("a text that is replaced rather than grown renders whole at once", () => {
    const long = grow("word ".repeat(200_000), 50).at(-1)!;
    const replaced = nextMarkdownView(long, "A new text.");
    expect([replaced.rendered, replaced.blocks]).toEqual(["A new text.", ["A new text."]]);
  });
});
