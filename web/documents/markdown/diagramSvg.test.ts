import { describe, expect, it } from "vitest";
import { withoutOutsideReferences } from "./diagramSvg";

const server = "https://korvane.example";
const svg = (inner: string) => `<svg id="d1" xmlns="http://www.w3.org/2000/svg">${inner}</svg>`;

describe("withoutOutsideReferences", () => {
  it.each<[string, string, string[], string[]]>([
    [
      "a label image from elsewhere goes, one of the server stays",
      '<foreignObject><div><img src="https://elsewhere.example/x.png"><img src="https://korvane.example/a.png"></div></foreignObject>',
      ["https://korvane.example/a.png"],
      ["elsewhere"],
    ],
    [
      "addresses in style sheets go, the picture's own fragments stay",
      '<style>#d1 .node rect{fill:url(https://elsewhere.example/a);stroke:url(#d1-gradient)}@import "https://elsewhere.example/b.css";#d1 p{background:image-set("https://elsewhere.example/c.png" 1x)}</style>',
      ["url(#d1-gradient)"],
      ["elsewhere", "@import"],
    ],
    [
      "addresses in attributes go",
      '<rect style="fill: url(\'https://elsewhere.example/s\')" fill="url(https://elsewhere.example/f)" marker-end="url(#d1-arrow)"/>',
      ["url(#d1-arrow)"],
      ["elsewhere"],
    ],
    [
      "images and uses of outside files go",
      '<image href="https://elsewhere.example/i.png"/><use xlink:href="https://elsewhere.example/u.svg#x"/><use href="#d1-own"/>',
      ['href="#d1-own"'],
      ["elsewhere"],
    ],
    [
      "a link keeps its address",
      '<a href="https://example.com/page"><text>go</text></a>',
      ['href="https://example.com/page"'],
      [],
    ],
  ])("%s", (_name, inner, kept, gone) => {
    const cleaned = withoutOutsideReferences(svg(inner), server);
    for (const piece of kept) expect(cleaned).toContain(piece);
    for (const piece of gone) expect(cleaned).not.toContain(piece);
  });
});
