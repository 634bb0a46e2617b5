import { describe, expect, it } from "vitest";
import { filterStyle } from "./safeStyle";

describe("filterStyle", () => {
  it.each<[string, string, string]>([
    [
      "colours, alignment and spacing stay",
      "color: red; text-align:center; padding: 2px 4px",
      "color: red; text-align: center; padding: 2px 4px",
    ],
    [
      "borders and widths stay",
      "border: 1px solid #ccc; width: 50%; max-width: 40em",
      "border: 1px solid #ccc; width: 50%; max-width: 40em",
    ],
    [
      "fonts stay, quoted names too",
      "font-family: 'Fira Sans', serif; font: italic 12px/1.5 Arial",
      "font-family: 'Fira Sans', serif; font: italic 12px/1.5 Arial",
    ],
    [
      "colour functions stay",
      "background-color: rgba(0, 0, 0, 0.5); color: hsl(120 50% 50%)",
      "background-color: rgba(0, 0, 0, 0.5); color: hsl(120 50% 50%)",
    ],
    ["fixed positioning over the window goes", "position:fixed; inset:0; z-index:2147483647; color: red", "color: red"],
    ["sticky and absolute offsets go", "position: sticky; top: 0; left: -10px; right: 0; bottom: 0", ""],
    ["transforms and translations go", "transform: translate(-100vw, 0); translate: 10px; scale: 4", ""],
    ["stacking goes", "z-index: 10; isolation: isolate; mix-blend-mode: difference", ""],
    ["an image address goes", "background-image: url(https://elsewhere.example/b?q=1)", ""],
    ["an address inside a shorthand takes its declaration", "background: red url(//elsewhere.example/b)", ""],
    ["an escaped function name goes", "background: u\\72l(https://elsewhere.example/b)", ""],
    ["other functions go", "width: calc(100% - 2px); color: var(--x); background: image-set('a.png' 1x)", ""],
    ["a comment goes", "color: red /* x */", ""],
    ["an unclosed quote goes", "font-family: 'Fira; color: red", "color: red"],
    ["custom properties and vendor properties go", "--x: 1; -webkit-box-reflect: below", ""],
    ["property names are compared case-blind", "COLOR: Blue", "color: Blue"],
    ["an importance mark is dropped with its value kept", "color: red !important", "color: red"],
    ["empty and nameless declarations go", "; color: ; : red; width", ""],
  ])("%s", (_name, style, expected) => {
    expect(filterStyle(style)).toBe(expected);
  });

  it.each<[string, string, string]>([
    ["a height past the bound goes", "height:100000000px; color: red", "color: red"],
    ["so does one written with an exponent", "min-height: 1e9px", ""],
    ["and one in other units", "height: 100in; padding-bottom: 5000pt; margin-top: 200em; height: 150vh", ""],
    ["a negative margin past the bound goes", "margin: -3000px 0", ""],
    ["a percentage past a whole goes", "height: 5000%; width: 100%", "width: 100%"],
    ["a line height of many lines goes", "line-height: 1000; font: 12px/500 Arial", ""],
    [
      "font sizes that grow down nested elements go",
      "font-size: 3em; font-size: 400%; font-size: larger; font: 2em serif",
      "",
    ],
    [
      "lengths within the bound stay",
      "height: 1800px; margin: -20px 1.5em; line-height: 1.4; font: 700 24px/1.2 Arial; font-size: 0.9em",
      "height: 1800px; margin: -20px 1.5em; line-height: 1.4; font: 700 24px/1.2 Arial; font-size: 0.9em",
    ],
    [
      "a length in any unit is taken at what it comes to, root-relative and container units too",
      "height: 4000000rch; height: 200000rex; min-height: 200rcap; margin-top: 300ric; padding: 100rlh; height: 200cqb",
      "",
    ],
    [
      "and stays within the bound, as an oblique font's angle, which is no length",
      "height: 100rch; margin: 2rcap 1ric; padding-top: 3rlh; height: 50svh; width: 30cqi; font-style: oblique 10deg",
      "height: 100rch; margin: 2rcap 1ric; padding-top: 3rlh; height: 50svh; width: 30cqi; font-style: oblique 10deg",
    ],
    ["a length in a unit the filter does not know goes", "height: 3zz; margin: 1q 2qq; color: red", "color: red"],
    [
      "a font past the largest goes, so that no inherited line height makes its lines past the bound",
      "font-size: 2000px; line-height: 10; font: 100px/1 serif; font-size: 4rem; font-size: 1lh",
      "line-height: 10",
    ],
    [
      "a line height past the bound goes, as a factor of the largest font or in any unit",
      "line-height: 50; line-height: 50em; line-height: 5000%; line-height: 3000px; font: 40px/50 serif",
      "",
    ],
    [
      "font-relative lengths are taken at the largest font a parent can give",
      "height: 100em; margin-bottom: 50ch; padding: 3lh",
      "",
    ],
    [
      "a line height of the largest font within the bound stays",
      "font: 48px/40 serif; line-height: 41; line-height: 4000%; font-size: 3rem; height: 40em",
      "font: 48px/40 serif; line-height: 41; line-height: 4000%; font-size: 3rem; height: 40em",
    ],
    [
      "a hex colour is no length",
      "color: #1e9999; border: 1px solid #100000",
      "color: #1e9999; border: 1px solid #100000",
    ],
  ])("lengths: %s", (_name, style, expected) => {
    expect(filterStyle(style)).toBe(expected);
  });
});
