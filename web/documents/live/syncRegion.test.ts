import { describe, expect, it } from "vitest";
import { findSyncRootRegion, replaceSyncRoot } from "./syncRegion";

const root = '<div data-sync-root><div class="card">A</div></div>';

describe("findSyncRootRegion", () => {
  it.each<[string, string, string | null]>([
    ["a plain region", `<body>${root}<p>after</p></body>`, root],
    [
      "nested elements of the same name",
      `<div data-sync-root><div><div>x</div></div></div><div>out</div>`,
      "<div data-sync-root><div><div>x</div></div></div>",
    ],
    [
      "an upper-case opening tag counts",
      `<DIV data-sync-root><Div>x</div></div>tail`,
      "<DIV data-sync-root><Div>x</div></div>",
    ],
    ["an upper-case closing tag does not", `<div data-sync-root>x</DIV>`, null],
    ["no closing tag", `<div data-sync-root><div>x</div>`, null],
    ["no root at all", `<div>x</div>`, null],
    [
      "a tag in a comment inside the root",
      `<div data-sync-root><!-- </div> -->x</div>`,
      "<div data-sync-root><!-- </div> -->x</div>",
    ],
    [
      "a root in a comment is no root",
      `<!-- <div data-sync-root></div> --><div data-sync-root>real</div>`,
      "<div data-sync-root>real</div>",
    ],
    ["an unclosed comment is unsure", `<div data-sync-root><!-- x</div>`, null],
    [
      "a tag in a quoted attribute value",
      `<div data-sync-root><b title="</div>">x</b></div>`,
      `<div data-sync-root><b title="</div>">x</b></div>`,
    ],
    [
      "the attribute name inside another value",
      `<p title="data-sync-root">no</p><section data-sync-root>yes</section>`,
      "<section data-sync-root>yes</section>",
    ],
    ["an unclosed quote is unsure", `<div data-sync-root><b title="x>y</b></div>`, null],
    [
      "tags in a script inside the root",
      `<div data-sync-root><script>s = "<div>"; t = "</div>";</script>x</div>`,
      `<div data-sync-root><script>s = "<div>"; t = "</div>";</script>x</div>`,
    ],
    [
      "tags in a style element",
      `<style>div::after{content:"</div>"}</style><div data-sync-root>y</div>`,
      "<div data-sync-root>y</div>",
    ],
    ["an unterminated script is unsure", `<div data-sync-root><script>let a = 1;</div>`, null],
    [
      "a name that only starts like the root's",
      `<ul data-sync-root><ul2>x</ul2><ulx>y</ul></ul>`,
      "<ul data-sync-root><ul2>x</ul2><ulx>y</ul>",
    ],
    [
      "a valueless attribute among others",
      `<ol class="a" data-sync-root id=b><li>1</li></ol>`,
      `<ol class="a" data-sync-root id=b><li>1</li></ol>`,
    ],
  ])("%s", (_name, text, expected) => {
    const region = findSyncRootRegion(text);
    expect(region ? text.slice(region.start, region.end) : null).toBe(expected);
  });
});

describe("replaceSyncRoot", () => {
  it("keeps replacement patterns of user text literally", () => {
    const text = `<head></head><body>${root}</body>`;
    const html = "<div data-sync-root>$& $` $' $$</div>";
    expect(replaceSyncRoot(text, html)).toBe(`<head></head><body>${html}</body>`);
  });

  it("replaces only the first region and leaves the rest as written", () => {
    const text = `<div data-sync-root>one</div><div data-sync-root>one</div>`;
    expect(replaceSyncRoot(text, "<div data-sync-root>two</div>")).toBe(
      "<div data-sync-root>two</div><div data-sync-root>one</div>",
    );
  });

  it("gives null when the region cannot be located", () => {
    expect(replaceSyncRoot("<div data-sync-root>x</DIV>", "y")).toBeNull();
  });
});
