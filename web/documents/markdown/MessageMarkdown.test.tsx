import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ComponentProps } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { setConfiguredBaseUrl } from "../../shared/session";
import { prepareMessageMarkdown } from "./markdownText";
import { maxParsedPiece } from "./growingMarkdown";
import { MessageMarkdown } from "./MessageMarkdown";

// Renders can be switched to the whole text as one block, the tree every split must match.
const splitting = vi.hoisted(() => ({ whole: false }));
vi.mock("./markdownBlocks", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./markdownBlocks")>();
  return {
    ...actual,
    splitMarkdownBlocks: (body: string) => (splitting.whole ? [body] : actual.splitMarkdownBlocks(body)),
  };
});

// Every render of the Markdown renderer parses its text: the lengths it parsed, in order.
const parses = vi.hoisted(() => ({ lengths: [] as number[] }));
vi.mock("react-markdown", async (importOriginal) => {
  const actual = await importOriginal<typeof import("react-markdown")>();
  const Counted = (props: ComponentProps<typeof actual.default>) => {
    parses.lengths.push(String(props.children ?? "").length);
    return actual.default(props);
  };
  return { ...actual, default: Counted };
});

// The components each commit of the React root in `container` draws (runs), by name: the root's finished tree, which
// React sets once a commit's DOM is in place, is read at each commit. A subtree React did not visit is skipped:
// its fibers keep the marks of an earlier commit.
type Fiber = { type: unknown; flags: number; alternate: Fiber | null; child: Fiber | null; sibling: Fiber | null };
function countDraws(container: HTMLElement): Map<string, number> {
  const performedWork = 1;
  const counts = new Map<string, number>();
  const nameOf = (type: unknown) =>
    typeof type === "function" ? type.name : ((type as { type?: { name?: string } } | null)?.type?.name ?? "");
  const note = (fiber: Fiber) => {
    const name = nameOf(fiber.type);
    if (name) counts.set(name, (counts.get(name) ?? 0) + 1);
  };
  const mounted = (fiber: Fiber | null) => {
    for (let node = fiber; node; node = node.sibling) {
      note(node);
      mounted(node.child);
    }
  };
  const visit = (fiber: Fiber) => {
    const before = fiber.alternate;
    if (!before) return mounted(fiber);
    if (fiber.flags & performedWork) note(fiber);
    if (fiber.child === before.child) return;
    for (let child = fiber.child; child; child = child.sibling) visit(child);
  };
  const key = Object.keys(container).find((name) => name.startsWith("__reactContainer$"))!;
  const root = (container as unknown as Record<string, { stateNode: { current: Fiber } }>)[key]!.stateNode;
  let current = root.current;
  Object.defineProperty(root, "current", {
    configurable: true,
    get: () => current,
    set: (fiber: Fiber) => {
      current = fiber;
      for (let child = fiber.child; child; child = child.sibling) visit(child);
    },
  });
  return counts;
}

// Diagrams can go to a stand-in renderer that notes the charts it is asked to draw.
const renderer = vi.hoisted(() => ({ fake: false, charts: [] as string[] }));
vi.mock("./mermaidLoader", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./mermaidLoader")>();
  const fake = {
    initialize: () => undefined,
    render: async (_id: string, chart: string) => {
      renderer.charts.push(chart);
      return { svg: `<svg data-chart-length="${chart.length}"></svg>` };
    },
  };
  return { loadMermaid: () => (renderer.fake ? Promise.resolve(fake) : actual.loadMermaid()) };
});

type Facts = {
  wiki?: [label: string, target: string][];
  chips?: string[];
  staticChips?: string[];
  links?: [text: string, href: string][];
  absent?: string[];
  text?: string[];
  noText?: string[];
  selectors?: string[];
  noSelectors?: string[];
  styles?: [selector: string, declarations: Record<string, string> | null][];
};

function renderText(text: string, citations: { citationIndex?: number; name?: string }[] = []) {
  const onWikiLinkClick = vi.fn();
  const onCitationClick = vi.fn();
  const view = render(
    <MessageMarkdown
      text={text}
      citations={citations}
      onWikiLinkClick={onWikiLinkClick}
      onCitationClick={onCitationClick}
    />,
  );
  const root = view.container.querySelector(".message-content") as HTMLElement;
  return { root, onWikiLinkClick, onCitationClick };
}

function chipTexts(root: HTMLElement, selector: string): string[] {
  return Array.from(root.querySelectorAll(selector), (chip) => chip.textContent ?? "");
}

const fence = "```";

const renderCases: [string, string, Facts][] = [
  ["a wiki link with a label", "See [[Plans/Q3|the plan]].", { wiki: [["the plan", "Plans/Q3"]] }],
  ["a wiki link without a label", "See [[Plans/Q3]].", { wiki: [["Plans/Q3", "Plans/Q3"]] }],
  ["a wiki link with an empty label", "See [[Plans/Q3| ]].", { wiki: [["Plans/Q3", "Plans/Q3"]] }],
  ["a wiki target of spaces stays literal", "See [[   ]] here.", { wiki: [], text: ["[[   ]]"] }],
  ["a wiki label with brackets", "[[a|x [y] z]]", { wiki: [["x [y] z", "a"]] }],
  ["a wiki target with parentheses", "[[Notes (old)|old]]", { wiki: [["old", "Notes (old)"]] }],
  ["wiki link in inline code", "Use `[[Plans/Q3]]` here", { wiki: [], text: ["[[Plans/Q3]]"] }],
  ["wiki link in a backtick fence", `${fence}\n[[Plans/Q3]]\n${fence}`, { wiki: [], text: ["[[Plans/Q3]]"] }],
  ["wiki link in a tilde fence", "~~~\n[[Plans/Q3]]\n~~~", { wiki: [], text: ["[[Plans/Q3]]"] }],
  ["wiki link in an indented code block", "Intro\n\n    [[Plans/Q3]]\n", { wiki: [], text: ["[[Plans/Q3]]"] }],
  ["wiki link after a fence closes", `${fence}\ncode\n${fence}\n[[After]]`, { wiki: [["After", "After"]] }],
  ["an indented continuation line is no code", "Intro line\n    [[Plans/Q3]]", { wiki: [["Plans/Q3", "Plans/Q3"]] }],
  ["citations with repeats", "Fact [1, 1, 2].", { staticChips: ["1", "2"] }],
  ["citation zero and letters", "Zero [0] and [a].", { chips: [], text: ["[0]", "[a]"] }],
  ["a citation keyword", "Claim [Citation: 3].", { staticChips: ["3"] }],
  ["citation in inline code", "Use `[1]` here", { chips: [], text: ["[1]"] }],
  ["citation in a code block", `${fence}\nx[1]\n${fence}`, { chips: [], text: ["x[1]"] }],
  [
    "citation in link text",
    "[see [1]](https://example.com)",
    { chips: [], links: [["see [1]", "https://example.com"]] },
  ],
  [
    "a hidden sources block, chip linked to its entry",
    "Revenue grew [1].\n\nSources:\n[1] Annual report — https://example.com/report",
    { noText: ["Sources:", "Annual report"], links: [["1", "https://example.com/report"]] },
  ],
  [
    "a sources heading after a rule",
    "Body [2].\n\n---\n## Sources\n[2] Notes — mailto:team@example.com",
    { noSelectors: ["hr"], noText: ["Sources"], links: [["2", "mailto:team@example.com"]] },
  ],
  [
    "a bold sources marker",
    "Body [1].\n\n**Sources:** [1] Plan — https://example.com/p",
    { noText: ["Sources", "Plan"], links: [["1", "https://example.com/p"]] },
  ],
  [
    "a sources fence hides what follows it",
    `Body [1].\n\n${fence}sources\n[1] Page — https://example.com/a\n${fence}\nTrailing words`,
    { noText: ["Trailing words", "Page"], links: [["1", "https://example.com/a"]] },
  ],
  ["a sources line inside a code fence is shown", `${fence}\nSources:\n${fence}\nEnd`, { text: ["Sources:", "End"] }],
  [
    "an authored entry without a usable target",
    "Body [1].\n\nSources:\n[1] Just a title",
    { staticChips: ["1"], noText: ["Just a title"] },
  ],
  ["https link", "[web](https://example.com/x)", { links: [["web", "https://example.com/x"]] }],
  ["mailto link", "[mail](mailto:a@b.c)", { links: [["mail", "mailto:a@b.c"]] }],
  ["javascript link", "[bad](javascript:alert(1))", { links: [["bad", "#"]] }],
  ["relative link", "[rel](docs/plan.md)", { links: [["rel", "#"]] }],
  ["data link", "[data](data:text/html,hi)", { links: [["data", "#"]] }],
  ["tel link", "[call](tel:123)", { links: [["call", "#"]] }],
  ["a raw script is stripped", "Hi<script>window.__pwned = 1</script>", { noSelectors: ["script"], text: ["Hi"] }],
  ["event attributes are stripped", '<img src="x.png" onerror="window.__pwned=1">', { noSelectors: ["[onerror]"] }],
  ["a raw javascript href is stripped", '<a href="javascript:alert(1)">x</a>', { links: [["x", "#"]] }],
  ["raw iframes are stripped", '<iframe src="https://example.com"></iframe>', { noSelectors: ["iframe"] }],
  ["raw styles are stripped", "<style>body{display:none}</style>Text", { noSelectors: ["style"] }],
  [
    "presentational table attributes stay",
    '<table align="center"><tr><td colspan="2" style="color: red">x</td></tr></table>',
    { selectors: ['table[align="center"]', 'td[colspan="2"]', "td[style]", ".message-table-wrap > table"] },
  ],
  ["a GFM table is wrapped", "| a | b |\n|---|---|\n| 1 | 2 |", { selectors: [".message-table-wrap > table td"] }],
  [
    "an image keeps its own class and gains the message class",
    '<img src="data:image/png;base64,iVBORw0KGgo=" class="wide" width="40">',
    { selectors: ['img.message-image[alt=""][width="40"]'] },
  ],
  ["capital web scheme", "[web](HTTPS://example.com/X)", { links: [["web", "https://example.com/X"]] }],
  ["capital mail scheme", '<a href="MAILTO:a@b.c">mail</a>', { links: [["mail", "mailto:a@b.c"]] }],
  ["blanks around a raw address", '<a href="  HTTPS://ok.example">ok</a>', { links: [["ok", "https://ok.example"]] }],
  ["a capital script scheme", '<a href="JavaScript:alert(1)">x</a>', { links: [["x", "#"]] }],
  [
    "an image from elsewhere is a link to it",
    "![the chart](https://elsewhere.example/c.png?q=secret)",
    { noSelectors: ["img"], links: [["the chart", "https://elsewhere.example/c.png?q=secret"]] },
  ],
  [
    "a raw image from elsewhere without alt shows its address",
    '<img src="HTTP://elsewhere.example/b.png">',
    { noSelectors: ["img"], links: [["http://elsewhere.example/b.png", "http://elsewhere.example/b.png"]] },
  ],
  [
    "an image of the server in use loads",
    "![logo](https://korvane.example/v1/files/logo.png)",
    { selectors: ['img.message-image[src="https://korvane.example/v1/files/logo.png"][alt="logo"]'] },
  ],
  [
    "an image on another port of the server's host is from elsewhere",
    "![x](https://korvane.example:8443/a.png)",
    { noSelectors: ["img"], links: [["x", "https://korvane.example:8443/a.png"]] },
  ],
  [
    "a data image in Markdown loads",
    "![dot](data:image/png;base64,iVBORw0KGgo=)",
    { selectors: ['img[src^="data:"]'] },
  ],
  ["a blob image loads", '<img src="blob:https://korvane.example/1f0e" alt="b">', { selectors: ['img[src^="blob:"]'] }],
  [
    "picture sources load nothing",
    '<picture><source srcset="https://elsewhere.example/p.png"><img src="data:image/png;base64,iVBORw0KGgo="></picture>',
    { noSelectors: ["source[srcset]"] },
  ],
  [
    "a covering layer keeps only its colours",
    '<div style="position:fixed; inset:0; z-index:2147483647; background:#fff; color: red">Sign in</div>',
    { styles: [["div", { "background-color": "rgb(255, 255, 255)", color: "red", position: "", "z-index": "" }]] },
  ],
  [
    "a style that loads an address loses it",
    '<span style="background-image:url(https://elsewhere.example/t); background: url(//e.example/x) red; color: rgb(1, 2, 3)">t</span>',
    { styles: [["span", { color: "rgb(1, 2, 3)", "background-image": "", "background-color": "" }]] },
  ],
  [
    "presentational cell styles stay",
    '<table style="width: 100%; border-collapse: collapse"><tr><td style="text-align: center; transform: translate(-999px, 0); padding: 4px 8px; border: 1px solid #ccc">x</td></tr></table>',
    {
      styles: [
        ["table", { width: "100%", "border-collapse": "collapse" }],
        [
          "td",
          { "text-align": "center", padding: "4px 8px", "border-top": "1px solid rgb(204, 204, 204)", transform: "" },
        ],
      ],
    },
  ],
  ["a style with nothing left goes", '<div style="position: sticky; top: 0">x</div>', { styles: [["div", null]] }],
  ["block quote line ends become breaks", "> one\n> two", { selectors: ["blockquote br"] }],
  ["front matter is dropped", "---\ntitle: Plan\n---\n# Heading", { noText: ["title: Plan"], selectors: ["h1"] }],
  ["a rule pair without keys is kept", "---\nplain\n---\nText", { text: ["plain"] }],
];

describe("MessageMarkdown renders", () => {
  // Images may load from the server in use; the stores start afresh after every test.
  beforeEach(() => setConfiguredBaseUrl("https://korvane.example"));

  it.each(renderCases)("%s", (_name, text, facts) => {
    const { root } = renderText(text);
    if (facts.wiki) {
      const buttons = Array.from(root.querySelectorAll("button.wiki-link"));
      expect(buttons.map((b) => [b.textContent, b.getAttribute("title")])).toEqual(facts.wiki);
    }
    if (facts.chips) expect(chipTexts(root, ".citation-link")).toEqual(facts.chips);
    if (facts.staticChips) expect(chipTexts(root, ".citation-link.citation-link--static")).toEqual(facts.staticChips);
    if (facts.links) {
      const links = Array.from(root.querySelectorAll("a"));
      expect(links.map((a) => [a.textContent, a.getAttribute("href")])).toEqual(facts.links);
      for (const link of links) {
        expect(link.getAttribute("target")).toBe("_blank");
        expect(link.getAttribute("rel")).toContain("noreferrer");
      }
    }
    for (const piece of facts.text ?? []) expect(root.textContent).toContain(piece);
    for (const piece of facts.noText ?? []) expect(root.textContent).not.toContain(piece);
    for (const selector of facts.selectors ?? []) expect(root.querySelector(selector)).not.toBeNull();
    for (const selector of facts.noSelectors ?? []) expect(root.querySelector(selector)).toBeNull();
    for (const [selector, declarations] of facts.styles ?? []) {
      const element = root.querySelector<HTMLElement>(selector)!;
      if (!declarations) expect(element.hasAttribute("style")).toBe(false);
      for (const [property, value] of Object.entries(declarations ?? {})) {
        expect([selector, property, element.style.getPropertyValue(property)]).toEqual([selector, property, value]);
      }
    }
    expect((window as { __pwned?: number }).__pwned).toBeUndefined();
  });
});

describe("MessageMarkdown callbacks", () => {
  it("a wiki button calls back with its target", () => {
    const { onWikiLinkClick } = renderText("Open [[Plans/Q3|the plan]]");
    fireEvent.click(screen.getByRole("button", { name: "the plan" }));
    expect(onWikiLinkClick).toHaveBeenCalledWith("Plans/Q3");
  });

  it("without a wiki callback only the label is shown", () => {
    const { container } = render(<MessageMarkdown text="Open [[Plans/Q3|the plan]]" />);
    expect(container.querySelector("button")).toBeNull();
    expect(container.textContent).toBe("Open the plan");
  });

  it("an undecodable wiki target degrades to its text", () => {
    const { root } = renderText("[label](#korvane-wiki:%E0%A4%A)");
    expect(root.querySelector("button")).toBeNull();
    expect(root.textContent).toBe("label");
  });

  it("a chip prefers the record with its citation index, else the position", () => {
    const first = { citationIndex: 7, name: "seven" };
    const second = { name: "second" };
    const { root, onCitationClick } = renderText("A [7] B [2]", [first, second]);
    const chips = root.querySelectorAll<HTMLButtonElement>("button.citation-link");
    expect(Array.from(chips, (chip) => chip.textContent)).toEqual(["7", "2"]);
    fireEvent.click(chips[0]!);
    fireEvent.click(chips[1]!);
    expect(onCitationClick.mock.calls).toEqual([
      [7, first],
      [2, second],
    ]);
  });

  it("an authored wiki source opens through the wiki callback", () => {
    const { root, onWikiLinkClick } = renderText("Claim [1]\n\nSources:\n[1] Plan — [[Plans/Q3|plan]]");
    fireEvent.click(root.querySelector("button.citation-link")!);
    expect(onWikiLinkClick).toHaveBeenCalledWith("Plans/Q3");
  });

  it("new callbacks are used without rebuilding the text", () => {
    const first = vi.fn();
    const second = vi.fn();
    const view = render(<MessageMarkdown text="[[Doc]]" onWikiLinkClick={first} />);
    const button = screen.getByRole("button", { name: "Doc" });
    view.rerender(<MessageMarkdown text="[[Doc]]" onWikiLinkClick={second} />);
    expect(screen.getByRole("button", { name: "Doc" })).toBe(button);
    fireEvent.click(button);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledWith("Doc");
  });
});

describe("MessageMarkdown diagrams", () => {
  it("an mmd block goes to the real diagram renderer, which reports a parse error with the source", async () => {
    const { root } = renderText("Before\n\n```mmd\ngraph TD\n  A -->\n```\n\nAfter");
    expect(root.textContent).toContain("Rendering diagram…");
    // The renderer loads and parses for real: seconds on a busy machine.
    const alert = await waitFor(() => screen.getByRole("alert"), { timeout: 45_000 });
    expect(alert.textContent).toMatch(/^Unable to render Mermaid diagram: .+/);
    expect(root.querySelector(".mermaid-diagram pre code")?.textContent).toBe("graph TD\n  A -->");
    expect(root.textContent).toContain("After");
  }, 60_000);

  describe("in a growing answer", () => {
    beforeEach(() => {
      renderer.fake = true;
      renderer.charts = [];
      return () => {
        renderer.fake = false;
      };
    });
    const chart = "graph TD\n  A[Start] --> B[Check]\n  B --> C[Done]";
    const grown = (text: string) => Array.from({ length: text.length }, (_, index) => text.slice(0, index + 1));

    it.each<[string, string, string]>([
      ["a diagram", `Intro\n\n${fence}mermaid\n${chart}\n`, `${fence}\n\nAfter it.`],
      ["two diagrams in a row", `${fence}mermaid\n${chart}\n`, `${fence}\n\n${fence}mmd\n${chart}\n${fence}`],
    ])("%s: each is drawn once, when its block has ended", async (_name, open, rest) => {
      const view = render(<MessageMarkdown text="" />);
      for (const prefix of grown(open)) view.rerender(<MessageMarkdown text={prefix} />);
      expect(view.container.textContent).toContain("Rendering diagram…");
      await act(() => Promise.resolve());
      expect(renderer.charts).toEqual([]);
      for (const prefix of grown(rest)) view.rerender(<MessageMarkdown text={open + prefix} />);
      await waitFor(() => expect(view.container.querySelector("svg[data-chart-length]")).not.toBeNull());
      expect(renderer.charts.filter((drawn) => drawn === chart).length).toBe(
        (open + rest).split(`${fence}m`).length - 1,
      );
      expect(renderer.charts.every((drawn) => drawn === chart)).toBe(true);
    });

    it("a diagram left open is drawn once the text stops growing", async () => {
      const open = `Intro\n\n${fence}mermaid\n${chart}`;
      const view = render(<MessageMarkdown text="" />);
      for (const prefix of grown(open)) view.rerender(<MessageMarkdown text={prefix} />);
      expect(renderer.charts).toEqual([]);
      await waitFor(() => expect(view.container.querySelector("svg[data-chart-length]")).not.toBeNull());
      expect(renderer.charts).toEqual([chart]);
    });
  });

  it("other code blocks stay code", () => {
    const { root } = renderText("```ts\nconst a = 1;\n```");
    expect(root.querySelector("pre code.language-ts")?.textContent).toBe("const a = 1;\n");
    expect(root.querySelector(".mermaid-diagram")).toBeNull();
  });
});

const streamedAnswer = [
  "# Plan for [[Plans/Q3|Q3]]",
  "Revenue grew [1] and costs fell [2, 3].",
  "",
  "- first point",
  "",
  "- second point, loose",
  "  - nested under it",
  "",
  "  more of the second point",
  "",
  "1. ordered",
  "2) other marker",
  "",
  `${fence}ts`,
  "const a = 1;",
  "",
  "const b = [[Not/A/Link]];",
  fence,
  "",
  "| a | b |",
  "|---|---|",
  "| 1 | [[Doc]] |",
  "",
  "> quoted",
  "> [4]",
  "",
  "Setext title",
  "===",
  "",
  "    indented code",
  "",
  "    still code",
  "",
  `${fence}mermaid`,
  "graph TD",
  "",
  "  A --> B",
  fence,
  "",
  "Closing words.",
  "",
  "Sources:",
  "[1] Report — https://example.com/r",
].join("\n");

const blockSamples: [string, string][] = [
  ...renderCases.map(([name, text]): [string, string] => [name, text]),
  ["a list with blank lines between items", "- one\n\n- two\n\n- three"],
  ["an ordered list with blank lines", "1. one\n\n2. two\n\n10. ten"],
  ["a list item continued after a blank line", "- one\n\n  still one\n\nafter"],
  ["nested lists", "- one\n\n  - inner\n\n    - deeper\n\n- two"],
  ["a list item holding code", "- one\n\n      code\n\n  text\n\n- two"],
  ["fenced code with blank lines", `Intro\n\n${fence}\na\n\n\nb\n${fence}\n\nOutro`],
  ["an open fence at the end", `Intro\n\n${fence}py\nx = 1\n\ny = 2`],
  ["a tilde fence holding a backtick fence", `~~~\n${fence}\n\nx\n~~~\n\nAfter`],
  ["a table between paragraphs", "Before\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nAfter"],
  ["block quotes with blank lines", "> one\n\n> two\n>\n> three\n\nplain"],
  ["raw HTML spanning blank lines", "Intro\n\n<div>\n\ninside *it*\n\n</div>\n\nAfter"],
  ["a raw HTML comment over blank lines", "Intro\n\n<!-- hidden\n\nstill hidden -->\n\nShown"],
  ["raw inline HTML across paragraphs", "one <b>bold\n\ntwo</b> three"],
  ["a reference link defined later", "See [the plan][p].\n\n[p]: https://example.com/plan"],
  ["a reference link defined earlier", "[p]: https://example.com/plan\n\nSee [p]."],
  ["footnotes", "Claim.[^a]\n\nMore.[^b]\n\n[^a]: First note.\n\n[^b]: Second note."],
  ["a footnote call with no note", "Claim.[^a]\n\nMore."],
  ["setext headings after blank lines", "Title\n===\n\nSub\n---\n\ntext\n\n==="],
  ["a thematic break between blocks", "one\n\n---\n\ntwo\n\n* * *\n\nthree"],
  ["citations and wiki links over blocks", "A [1].\n\nB [[Doc|doc]] [2, 3].\n\nC [Citation: 4]."],
  ["authored sources over blocks", "A [1].\n\nB [2].\n\nSources:\n[1] One — https://example.com/1\n[2] Two — [[Two]]"],
  ["a rule before the sources heading", "A [1].\n\nB.\n\n---\n\n## Sources\n[1] One — https://example.com/1"],
  ["a mermaid block with blank lines", `Before\n\n${fence}mermaid\ngraph TD\n\n  A --> B\n${fence}\n\nAfter`],
  ["leading blank lines and lines of spaces", "\n\n  \nfirst\n   \n\nsecond\n\n"],
  ["a tab-indented line after a blank", "para\n\n\tcode\n\nmore"],
  ["the streamed answer", streamedAnswer],
];

// Split: the text as a streamed answer reaches it, grown from nothing; whole: the text shown as it is.
function renderedHtml(text: string, whole: boolean): string {
  splitting.whole = whole;
  try {
    const view = render(
      <MessageMarkdown text={whole ? text : ""} citations={[{ citationIndex: 2 }]} onWikiLinkClick={vi.fn()} />,
    );
    if (!whole)
      view.rerender(<MessageMarkdown text={text} citations={[{ citationIndex: 2 }]} onWikiLinkClick={vi.fn()} />);
    const html = view.container.innerHTML;
    view.unmount();
    return html;
  } finally {
    splitting.whole = false;
  }
}

describe("MessageMarkdown blocks", () => {
  it.each(blockSamples)(
    "%s renders as the whole text does",
    (_name, text) => {
      expect(renderedHtml(text, false)).toBe(renderedHtml(text, true));
    },
    30_000,
  );

  // Deltas end anywhere: a character at a time over the markers a split turns on, a word at a time over
  // the whole answer.
  const wordEnds = (text: string) => [...text.matchAll(/\s+|$/g)].map((match) => match.index);
  const characterEnds = (text: string) => Array.from({ length: text.length }, (_, index) => index + 1);
  it.each<[string, string, (text: string) => number[]]>([
    [
      "markers a character at a time",
      `- a\n\n- b\n\n[f] e\n\n${fence}\nc\n\nd\n${fence}\n\n[f]: g\n\n<i>\n\nh`,
      characterEnds,
    ],
    ["the answer a word at a time", streamedAnswer, wordEnds],
  ])(
    "%s renders as the whole text does, also in one growing view",
    (_name, text, ends) => {
      const growing = render(<MessageMarkdown text="" citations={[{ citationIndex: 2 }]} onWikiLinkClick={vi.fn()} />);
      for (const end of ends(text)) {
        const prefix = text.slice(0, end);
        growing.rerender(
          <MessageMarkdown text={prefix} citations={[{ citationIndex: 2 }]} onWikiLinkClick={vi.fn()} />,
        );
        expect([end, growing.container.innerHTML]).toEqual([end, renderedHtml(prefix, true)]);
      }
      // Hundreds of renders of a long answer.
    },
    120_000,
  );

  it("a growing answer of many blocks lays them out one after another, a short one in the grid", () => {
    const paragraphs = (count: number) =>
      Array.from({ length: count }, (_, index) => `Paragraph ${index}.`).join("\n\n");
    const layout = (count: number) => {
      const view = render(<MessageMarkdown text="" />);
      view.rerender(<MessageMarkdown text={paragraphs(count)} />);
      const classes = view.container.querySelector(".message-content")!.className;
      view.unmount();
      return classes;
    };
    expect([layout(20), layout(200)]).toEqual(["message-content", "message-content message-content--long"]);
  });

  it("a delta draws again only the answer's last group of blocks, and no link before it", () => {
    const text = Array.from({ length: 300 }, (_, index) => `Paragraph ${index} cites [[Doc ${index}]] [1].`).join(
      "\n\n",
    );
    // As the chat list draws a streamed answer: new callbacks and a new empty list of citations every time.
    const draw = (shown: string) => (
      <MessageMarkdown text={shown} citations={[]} onWikiLinkClick={() => undefined} onCitationClick={vi.fn()} />
    );
    const view = render(draw(""));
    view.rerender(draw(text));
    view.rerender(draw(`${text} And`));
    const drawn = countDraws(view.container);
    view.rerender(draw(`${text} And more.`));
    const counts = Object.fromEntries(
      ["PieceGroup", "WikiLink", "CitationChip"].map((name) => [name, drawn.get(name)]),
    );
    // The last paragraph, parsed again with its delta.
    expect(counts).toEqual({ PieceGroup: 1, WikiLink: 1, CitationChip: 1 });
    expect(screen.getByRole("button", { name: "Doc 0" })).toBeTruthy();
  });

  it("earlier blocks keep their elements while the answer grows", () => {
    const view = render(<MessageMarkdown text={"First [[Doc]]."} onWikiLinkClick={vi.fn()} />);
    view.rerender(<MessageMarkdown text={"First [[Doc]].\n\nSecond"} onWikiLinkClick={vi.fn()} />);
    const first = view.container.querySelector("p");
    view.rerender(<MessageMarkdown text={"First [[Doc]].\n\nSecond and more"} onWikiLinkClick={vi.fn()} />);
    expect(view.container.querySelector("p")).toBe(first);
    expect(view.container.querySelectorAll("p")[1]?.textContent).toBe("Second and more");
  });
});

// The text of rendered Markdown as a user reads it: white space collapsed but in code and plain text, each block on
// a line of its own.
const blockTags = new Set(["P", "DIV", "LI", "UL", "OL", "PRE", "BLOCKQUOTE", "TABLE", "TR", "H1", "H2", "H3"]);
function readText(node: Node, kept = false): string {
  if (node.nodeType === Node.TEXT_NODE)
    return kept ? (node.textContent ?? "") : (node.textContent ?? "").replace(/\s+/g, " ");
  const element = node as Element;
  const keeps = kept || element.tagName === "PRE" || element.classList.contains("message-plain-text");
  const inner = [...element.childNodes].map((child) => readText(child, keeps)).join("");
  return blockTags.has(element.tagName) ? `\n${inner}\n` : inner;
}
const readable = (root: Element) =>
  readText(root)
    .replace(/[ \t]*\n\s*/g, "\n")
    .replace(/ +/g, " ")
    .trim();

describe("MessageMarkdown of a long growing answer", () => {
  // One block too long to parse again on every delta: a paragraph without a blank line, an open code fence.
  const sentence = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt. ";
  const paragraph = (length: number) => `${sentence.repeat(10)}[[Doc|doc]] *ut labore* [1]. `.repeat(length / 950);
  const openFence = (length: number) => `${fence}ts\n${"const value = compute(1, 2);\n".repeat(length / 29)}`;

  it.each<[string, number, string]>([
    ["a 16 KB paragraph", 32, paragraph(16 * 1024)],
    ["a 16 KB open code fence", 32, openFence(16 * 1024)],
  ])(
    "%s growing in %i steps parses a bounded multiple of its length, then once whole",
    async (_name, steps, text) => {
      const view = render(<MessageMarkdown text="" onWikiLinkClick={vi.fn()} />);
      parses.lengths = [];
      for (let step = 1; step <= steps; step += 1) {
        const prefix = text.slice(0, Math.round((text.length * step) / steps));
        view.rerender(<MessageMarkdown text={prefix} onWikiLinkClick={vi.fn()} />);
      }
      // Once the text stops growing, all of it is parsed.
      const whole = prepareMessageMarkdown(text).body.length;
      await waitFor(() => expect(parses.lengths.at(-1)).toBe(whole), { timeout: 20_000 });
      const parsed = parses.lengths.reduce((sum, length) => sum + length, 0);
      // Once per delta would be `steps` parses of half the text on average.
      expect({ count: parses.lengths.length, parsed }).toEqual({
        count: expect.toSatisfy((count: number) => count <= 30),
        parsed: expect.toSatisfy((total: number) => total <= 8 * whole),
      });
      const html = view.container.innerHTML;
      view.unmount();
      expect(html).toBe(renderedHtml(text, true));
    },
    120_000,
  );

  it.each<[string, string]>([
    ["a 128 KB paragraph", paragraph(128 * 1024)],
    ["a 128 KB open code fence", openFence(128 * 1024)],
  ])("%s, too long to parse, is shown plain while it grows and once it settles", (_name, text) => {
    vi.useFakeTimers();
    try {
      const view = render(<MessageMarkdown text="" onWikiLinkClick={vi.fn()} />);
      parses.lengths = [];
      for (let step = 1; step <= 128; step += 1) {
        view.rerender(<MessageMarkdown text={text.slice(0, Math.round((text.length * step) / 128))} />);
      }
      const whileGrowing = [...parses.lengths];
      // Only its start was parsed, while it was short.
      expect(Math.max(...whileGrowing)).toBeLessThanOrEqual(16 * 1024);
      const plain = view.container.querySelector(".message-plain-text");
      act(() => {
        vi.advanceTimersByTime(1_000);
      });
      // Settled, it is neither parsed nor drawn again.
      expect(parses.lengths).toEqual(whileGrowing);
      expect(view.container.querySelector(".message-plain-text")).toBe(plain);
      expect(plain?.textContent === text && view.container.textContent === text).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  // Runs the renders a text shown as it is waits for, one after another, until none is left.
  const renderAllSteps = () => {
    for (let step = 0; vi.getTimerCount() > 0 && step < 1_000; step += 1) {
      act(() => {
        vi.advanceTimersByTime(settleWaitMs);
      });
    }
  };
  const settleWaitMs = 300;

  const manyParagraphs = Array.from({ length: 400 }, (_, index) => `${index}: ${sentence.repeat(8)}`).join("\n\n");
  it.each<[string, string, number]>([
    ["a 128 KB paragraph, too long to parse,", paragraph(128 * 1024), 0],
    ["an answer of 400 paragraphs (290 KB)", manyParagraphs, 400],
  ])(
    "%s opened as it is shows all of its text at once and parses it a bounded step at a time",
    (_name, text, count) => {
      vi.useFakeTimers();
      try {
        parses.lengths = [];
        const view = render(<MessageMarkdown text={text} onWikiLinkClick={vi.fn()} />);
        // A step renders the pieces it reaches: the plain text further on keeps its elements.
        const farPlain = [...view.container.querySelectorAll(".message-plain-text > div")].at(-2);
        act(() => {
          vi.advanceTimersByTime(settleWaitMs);
        });
        expect(farPlain?.isConnected).toBe(true);
        expect(view.container.textContent?.length).toBeGreaterThanOrEqual(
          prepareMessageMarkdown(text).body.trim().length * 0.9,
        );
        renderAllSteps();
        // No render parses more than the longest piece it parses at all.
        expect(Math.max(0, ...parses.lengths)).toBeLessThanOrEqual(maxParsedPiece);
        const paragraphsShown = view.container.querySelectorAll("p").length;
        const plain = [...view.container.querySelectorAll(".message-plain-text")].map((element) => element.textContent);
        expect({ paragraphsShown, plain: plain.map((shown) => shown === text) }).toEqual({
          paragraphsShown: count,
          plain: count === 0 ? [true] : [],
        });
      } finally {
        vi.useRealTimers();
      }
    },
  );

  // Deltas of a streamed answer: words with the space after them, or cuts anywhere.
  const words = (from: number, to: number) => Array.from({ length: to - from }, (_, index) => `w${from + index} `);
  const cuts = (text: string, size: number) =>
    Array.from({ length: Math.ceil(text.length / size) }, (_, index) => text.slice(index * size, (index + 1) * size));
  // Both end within the longest block parsed.
  const wordText = words(1, 2_700).join("");
  const pairs = (list: string[]) =>
    list.flatMap((word, index) => (index % 2 === 0 ? [word + (list[index + 1] ?? "")] : []));
  const codeText = `${fence}ts\n${Array.from({ length: 540 }, (_, index) => `const v${index} = compute(${index});`).join("\n")}`;
  it.each<[string, string[]]>([
    ["a paragraph growing two words at a time", pairs(words(1, 2_700))],
    ["a paragraph growing in cuts anywhere", cuts(wordText, 37)],
    ["an open code fence growing in cuts anywhere", cuts(codeText, 37)],
  ])(
    "while %s from 6 to 16 KB, what it shows is always a start of what it ends as",
    (_name, deltas) => {
      vi.useFakeTimers();
      try {
        const view = render(<MessageMarkdown text="" />);
        const samples: string[] = [];
        let text = "";
        for (const delta of deltas) {
          text += delta;
          view.rerender(<MessageMarkdown text={text} />);
          if (text.length >= 6 * 1024 && text.length <= 16 * 1024) samples.push(readable(view.container));
        }
        renderAllSteps();
        const final = readable(view.container);
        const notPrefixes = samples.filter((sample) => !final.startsWith(sample));
        expect({ samples: samples.length > 200, notPrefixes: notPrefixes.map((sample) => sample.slice(-60)) }).toEqual({
          samples: true,
          notPrefixes: [],
        });
      } finally {
        vi.useRealTimers();
      }
    },
    120_000,
  );
});
