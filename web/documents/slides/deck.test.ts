import { afterEach, describe, expect, it, vi } from "vitest";
import { frontMatterRule, isSlideDeckDocument, parseDeckFrontMatter } from "./deckFrontMatter";
import { buildDeckHtml, escapeDeckBody } from "./deckHtml";
import { printSlideDocument } from "./printSlideDocument";

afterEach(() => {
  delete window.__KORVANE__;
  document.body.innerHTML = "";
});

const fm = (lines: string) => `---\n${lines}\n---\n# Slide`;

describe("isSlideDeckDocument", () => {
  it.each<[string, { path?: string; title?: string; content: string }, boolean]>([
    ["quoted reveal with a comment", { path: "d.md", content: fm('deck: "reveal" # slides') }, true],
    ["plain reveal, any key case", { path: "d.md", content: `\uFEFF---\r\nDeck : reveal\r\n---\r\n# x` }, true],
    ["an HTML document with the same front matter", { path: "d.html", content: fm("deck: reveal") }, false],
    ["another deck value", { path: "d.md", content: fm("deck: impress") }, false],
    ["no front matter", { path: "d.md", content: "deck: reveal" }, false],
  ])("%s", (_name, document, expected) => {
    expect(isSlideDeckDocument(document)).toBe(expected);
  });
});

describe("parseDeckFrontMatter", () => {
  it.each<[string, string, Partial<ReturnType<typeof parseDeckFrontMatter>>]>([
    ["an accent with a semicolon is rejected", "accent: red; background: url(x)", { accent: null }],
    ["an accent with a brace is rejected", "accent: #fff}", { accent: null }],
    ["an oklch accent is accepted", "accent: oklch(0.7 0.1 200)", { accent: "oklch(0.7 0.1 200)" }],
    [
      "a hex accent and a quoted foreground",
      "accent: #2F6FED\naccent_fg: 'white'",
      { accent: "#2F6FED", accentFg: "white" },
    ],
    ["the first valid value wins", "accent: x;y\naccent: teal\naccent: navy", { accent: "teal" }],
    ["a font list of two families", 'font: "Inter", Roboto', { font: '"Inter", Roboto' }],
    ["a font with markup is rejected", "font: a<b", { font: null }],
    ["a dark theme", "theme: dark", { theme: "dark" }],
    ["an unknown theme", "theme: neon", { theme: null }],
  ])("%s", (_name, lines, expected) => {
    expect(parseDeckFrontMatter(fm(lines))).toMatchObject(expected);
  });

  it("writes one rule for the values present and none without any", () => {
    expect(frontMatterRule(parseDeckFrontMatter(fm("deck: reveal")))).toBe("");
    expect(frontMatterRule(parseDeckFrontMatter(fm("font: Inter")))).toBe(
      ".reveal { --kvn-font-sans: Inter,ui-sans-serif,-apple-system,sans-serif; }",
    );
  });
});

describe("buildDeckHtml", () => {
  it("keeps a closing text-area tag in capitals from ending the template", () => {
    expect(escapeDeckBody("a </TEXTAREA> b </textarea>")).toBe("a <\\/TEXTAREA> b <\\/textarea>");
    const page = buildDeckHtml(fm("deck: reveal"), "# One\n</TEXTAREA>\n---\n# Two", null, false, "http://host");
    const parsed = new DOMParser().parseFromString(page, "text/html");
    expect(parsed.querySelector("textarea[data-template]")!.textContent).toContain("# Two");
  });

  it("marks the dark theme, writes the host origin and catches Escape only when presenting", () => {
    const inline = buildDeckHtml(fm("theme: dark"), "# x", null, false, "http://host:1");
    const presenting = buildDeckHtml(fm("theme: dark"), "# x", { indexh: 4, indexv: 2 }, true, "http://host:1");
    expect(new DOMParser().parseFromString(inline, "text/html").querySelector(".reveal.kvn-theme-dark")).not.toBeNull();
    expect(inline).toContain('var HOST = "http://host:1"');
    expect(inline).toContain("var PRESENTATION = false");
    expect(presenting).toContain("var PRESENTATION = true");
    expect(presenting).toContain('var POSITION = {"h":4,"v":2}');
  });
});

describe("printSlideDocument", () => {
  it.each<[string, string | null, string]>([
    ["no title", null, ""],
    ["a title of spaces", "   ", ""],
    ["a title", " Q3 deck ", "Q3 deck"],
  ])("in the desktop with %s asks for a self-print of 998 by 728 pixels", async (_name, title, nativeTitle) => {
    const invoke = vi.fn(async () => null);
    window.__KORVANE__ = { invoke, listen: () => () => {} };
    await printSlideDocument(fm("deck: reveal"), "# x", title);
    const [command, args] = invoke.mock.calls[0] as unknown as [string, { request: Record<string, unknown> }];
    expect(command).toBe("korvane_print_document");
    expect(args.request).toMatchObject({ selfPrint: true, paperWidthPx: 998, paperHeightPx: 728 });
    expect(args.request.title).toBe(title === null ? "Slides" : nativeTitle);
    expect(args.request.html).toContain(`var TITLE = ${JSON.stringify(nativeTitle || "Slides")}`);
    expect(args.request.html).toContain('<html class="print-pdf">');
  });

  it("in the browser prints from a frame without the page's origin", async () => {
    await printSlideDocument(fm("deck: reveal"), "# x", "Deck");
    const frame = document.querySelector("iframe")!;
    expect(frame.getAttribute("sandbox")).toBe("allow-scripts allow-modals");
    expect(frame.srcdoc).toContain("window.print();");
  });
});
