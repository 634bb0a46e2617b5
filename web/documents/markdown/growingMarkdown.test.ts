import { describe, expect, it, vi } from "vitest";
import {
  markdownView,
  maxGrowingTail,
  maxParsedPiece,
  nextMarkdownView,
  parseWeight,
  pendingRender,
  plainPieces,
  settledMarkdownView,
  splitPlainText,
  type MarkdownView,
} from "./growingMarkdown";
import { splitMarkdownBlocks } from "./markdownBlocks";
import { prepareMessageMarkdown } from "./markdownText";

// The characters every preparation went over.
const prepared = vi.hoisted(() => ({ characters: 0 }));
vi.mock("./markdownText", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./markdownText")>();
  return {
    ...actual,
    prepareMessageMarkdown: (text: string) => {
      prepared.characters += text.length;
      return actual.prepareMessageMarkdown(text);
    },
    prepareMessageMarkdownPiece: (text: string) => {
      prepared.characters += text.length;
      return actual.prepareMessageMarkdownPiece(text);
    },
  };
});

const fence = "```";
const sentence = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do [[Doc|doc]] *eiusmod* [1]. ";
const paragraph = (length: number) =>
  sentence
    .repeat(Math.ceil(length / sentence.length))
    .slice(0, length)
    .trim();
const paragraphs = (count: number, length = 400, join = "\n\n") =>
  Array.from({ length: count }, (_, index) => `${index}: ${paragraph(length)}`).join(join);
const codeLines = (length: number) => "const value = compute(1, 2);\n".repeat(Math.ceil(length / 29));

// The blocks the whole text splits into, as the view of a text shown as it is would parse them.
const wholeBlocks = (text: string) => splitMarkdownBlocks(prepareMessageMarkdown(text).body);
const trimmed = (blocks: string[]) => blocks.map((block) => block.trimEnd());

// The parsed blocks a view shows, by their index among all the message's blocks.
function parsedBlocks(view: MarkdownView): Map<number, string> {
  const pieces = [...view.groups.flat(), ...(view.tail ? [view.tail] : [])];
  const blocks = new Map<number, string>();
  for (const piece of pieces) {
    if (piece.plain) continue;
    piece.blocks.forEach((block, offset) => blocks.set(piece.firstBlock + offset, block));
  }
  return blocks;
}

const shownPieces = (view: MarkdownView) => [...view.groups.flat(), ...(view.tail ? [view.tail] : [])];

// What a view shows of its text, in order: the pieces' own text, then the text shown plain.
function shownSource(view: MarkdownView): string {
  const pieces = [...view.groups.flat(), ...(view.tail ? [view.tail] : [])];
  return pieces.map((piece) => piece.source).join("") + view.text.slice(view.plainStart);
}

function plainShown(view: MarkdownView): string {
  return (
    view.groups
      .flat()
      .flatMap((piece) => piece.plain ?? [])
      .join("") + plainPieces(view).join("")
  );
}

type Step = { view: MarkdownView; parsed: number; growth: number };

// Grows a view to `text` by `chunk` characters at a time; for each step, the characters it parses anew (blocks
// that were not shown parsed at that index before, as the memoized block renderers would parse them).
function grow(text: string, chunk: number, { measure = true } = {}): Step[] {
  let view = markdownView("");
  const steps: Step[] = [];
  for (let end = chunk; end < text.length + chunk; end += chunk) {
    const before = measure ? parsedBlocks(view) : null;
    const next = nextMarkdownView(view, text.slice(0, Math.min(end, text.length)));
    let parsed = 0;
    if (before && next !== view) {
      for (const [index, block] of parsedBlocks(next)) if (before.get(index) !== block) parsed += parseWeight(block);
    }
    steps.push({ view: next, parsed, growth: next.text.length - view.text.length });
    view = next;
  }
  return steps;
}

const shapes: [string, string][] = [
  ["one long paragraph", paragraph(150_000)],
  ["one long line of words", "word ".repeat(30_000)],
  ["many paragraphs", paragraphs(300)],
  ["a long paragraph among short ones", `${paragraphs(20)}\n\n${paragraph(40_000)}\n\n${paragraphs(20)}`],
  ["a paragraph past both bounds among short ones", `${paragraphs(5)}\n\n${paragraph(90_000)}\n\n${paragraphs(5)}`],
  ["an open code fence", `Intro\n\n${fence}ts\n${codeLines(120_000)}`],
  [
    "a closed code fence with blank lines, then paragraphs",
    `${fence}\n${codeLines(30_000)}\n\n${fence}\n\n${paragraphs(100)}`,
  ],
  ["raw HTML early, then paragraphs", `Intro <b>bold</b>.\n\n${paragraphs(30)}`],
  ["raw HTML early in an answer too long to parse after it", `Intro <b>bold</b>.\n\n${paragraphs(200)}`],
  ["a definition near the end", `See [the plan][p].\n\n${paragraphs(30)}\n\n[p]: https://example.com/plan`],
  [
    "authored sources at the end",
    `${paragraphs(150)}\n\n---\n\nSources:\n[1] One — https://example.com/1\n[2] Two — [[Two]]`,
  ],
  ["front matter, then paragraphs", `---\ntitle: Plan\n---\n${paragraphs(150)}`],
  ["a rule pair without keys, then paragraphs", `---\nnot front matter\n---\n\n${paragraphs(150)}`],
  ["CR LF line ends", paragraphs(150, 400, "\r\n\r\n")],
  [
    "loose lists with indented lines",
    Array.from({ length: 150 }, (_, i) => `- item ${i}\n\n  ${paragraph(300)}`).join("\n\n"),
  ],
  [
    "block quotes and headings",
    Array.from({ length: 150 }, (_, i) => `## Part ${i}\n\n> ${paragraph(300)}`).join("\n\n"),
  ],
];

describe("a growing message's view", () => {
  it("a short answer renders whole on every change", () => {
    const text = paragraphs(20, 60);
    for (const { view } of grow(text, 7)) {
      expect([view.exact, plainShown(view)]).toEqual([true, ""]);
      expect(trimmed([...parsedBlocks(view).values()])).toEqual(trimmed(wholeBlocks(view.text)));
    }
  });

  it.each(shapes)(
    "%s: shows every character, parses a bounded amount per render, and settles into the whole text's blocks",
    (_name, text) => {
      for (const chunk of [97, 4_099]) {
        const steps = grow(text, chunk);
        for (const { view, parsed, growth } of steps) {
          expect(shownSource(view) === view.text).toBe(true);
          // However long the text, a render parses its growth and a bounded piece.
          expect(parsed).toBeLessThanOrEqual(growth + maxParsedPiece);
        }
        const settled = settledMarkdownView(steps.at(-1)!.view);
        const pieces = [...settled.groups.flat(), ...(settled.tail ? [settled.tail] : [])];
        expect([settled.text === text, shownSource(settled) === text, settled.tail !== null]).toEqual([
          true,
          true,
          true,
        ]);
        // Every block as the whole text splits it, parsed unless its piece is too long to parse.
        expect(trimmed(pieces.flatMap((piece) => piece.blocks))).toEqual(trimmed(wholeBlocks(text)));
        const plain = pieces.filter((piece) => piece.plain);
        expect(plain.every((piece) => piece.source.length > maxParsedPiece)).toBe(true);
        expect(settled.exact).toBe(plain.length === 0);
        expect(settled.sources).toEqual(prepareMessageMarkdown(text).sources);
        expect(settledMarkdownView(settled)).toBe(settled);
      }
    },
    60_000,
  );

  it.each(shapes.filter(([, text]) => text.length > maxParsedPiece))(
    "%s, shown as it is, shows every character and renders in bounded steps into the settled text's blocks",
    (_name, text) => {
      let view = markdownView(text);
      let steps = 0;
      for (;;) {
        expect(shownSource(view) === text).toBe(true);
        if (view.settled) break;
        const before = new Set(shownPieces(view));
        const next = settledMarkdownView(view);
        // What the pieces it parses anew cost (a completed piece keeps its parse).
        const parsed = shownPieces(next)
          .filter((piece) => !piece.plain && !before.has(piece))
          .reduce((sum, piece) => sum + parseWeight(piece.source), 0);
        expect(parsed).toBeLessThanOrEqual(maxParsedPiece);
        view = next;
        steps += 1;
      }
      // Not at once: a text parsed whole would take one render.
      expect(steps).toBeGreaterThan(1);
      // As the text grown and settled shows it.
      const grown = settledMarkdownView(grow(text, 4_099, { measure: false }).at(-1)!.view);
      expect([...parsedBlocks(view).entries()]).toEqual([...parsedBlocks(grown).entries()]);
      expect(plainShown(view) === plainShown(grown)).toBe(true);
    },
    60_000,
  );

  it("a long answer prepares each character a bounded number of times, however long it grows", () => {
    const preparedShare = (count: number) => {
      const text = paragraphs(count);
      prepared.characters = 0;
      expect(grow(text, 61, { measure: false }).at(-1)!.view.text === text).toBe(true);
      return prepared.characters / text.length;
    };
    // The unfinished piece is prepared again on each change while that is cheap: a few times each character.
    // Preparing the whole text per render would make a four times longer text cost about four times as much.
    const [short, long] = [preparedShare(500), preparedShare(2_000)];
    expect(long).toBeLessThan(short * 1.25);
  }, 60_000);

  const long = paragraph(40_000);
  const huge = paragraph(maxParsedPiece + 10_000);
  const before = "Before the long one.";
  it.each<[string, string]>([
    ["a long paragraph", long],
    ["a paragraph too long to parse", huge],
  ])("%s is shown plain while it grows, then rendered once it ends if it is short enough", (_name, body) => {
    const start = `${before}\n\n`;
    let view = nextMarkdownView(markdownView(""), start);
    view = nextMarkdownView(view, `${start}${body.slice(0, maxGrowingTail + 10)}`);
    // Its start is shown plain, everything before it parsed.
    expect([view.tail, view.plainStart, [...parsedBlocks(view).values()]]).toEqual([
      null,
      start.length,
      [`${before}\n`],
    ]);
    view = nextMarkdownView(view, `${start}${body}\n\n`);
    expect(plainPieces(view).join("") === `${body}\n\n`).toBe(true);
    // A line that may yet start the sources does not end it; the first character of another block does.
    view = nextMarkdownView(view, `${start}${body}\n\nS`);
    expect(plainPieces(view).join("") === `${body}\n\nS`).toBe(true);
    view = nextMarkdownView(view, `${start}${body}\n\nSo it ends.`);
    const ended = view.groups.flat().at(-1)!;
    // (Long texts compared as one fact: a failure would print them whole.)
    expect(ended.source === `${body}\n\n` && ended.blocks.join() === `${prepareMessageMarkdown(body).body}\n`).toBe(
      true,
    );
    expect(view.tail?.blocks).toEqual(["So it ends."]);
    if (body.length <= maxParsedPiece) {
      expect([ended.plain, plainShown(view)]).toEqual([null, ""]);
    } else {
      // Too long to parse without holding the page up: it stays plain, also once the text settles.
      expect(ended.plain?.join("") === `${body}\n\n`).toBe(true);
      expect(pendingRender(view)).toBe(true);
      const settled = settledMarkdownView(view);
      expect([settled.settled, settled.groups.flat().at(-1)!.plain?.join("") === `${body}\n\n`]).toEqual([true, true]);
    }
  });

  it("a definition makes the whole text one block while that is cheap to parse", () => {
    const start = `See [the plan][p].\n\n${paragraphs(5, 100)}\n\n`;
    let view = nextMarkdownView(markdownView(""), start);
    expect(parsedBlocks(view).size).toBe(6);
    view = nextMarkdownView(view, `${start}[p]: https://example.com/plan`);
    expect([...parsedBlocks(view).values()]).toEqual([prepareMessageMarkdown(view.text).body]);
  });

  it("a text that is replaced rather than grown renders whole at once", () => {
    const long = grow("word ".repeat(40_000), 4_099).at(-1)!.view;
    const replaced = nextMarkdownView(long, "A new text.");
    expect([replaced.exact, [...parsedBlocks(replaced).values()], plainShown(replaced)]).toEqual([
      true,
      ["A new text."],
      "",
    ]);
  });
});

describe("splitPlainText", () => {
  it("cuts the text into pieces that end at the first white space past their length and keep their bounds", () => {
    const text = "word ".repeat(20_000);
    const pieces = splitPlainText(text);
    expect(pieces.join("")).toBe(text);
    for (const piece of pieces.slice(0, -1)) expect([piece.length, piece.at(-1)]).toEqual([16 * 1024 + 1, " "]);
    // Grown, only the last piece changes and new ones follow.
    const longer = splitPlainText(`${text}more words `.repeat(2));
    expect(longer.slice(0, pieces.length - 1)).toEqual(pieces.slice(0, -1));
  });
});
