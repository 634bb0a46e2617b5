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
      "a hex colour is no length",
      "color: #1e9999; border: 1px solid #100000",
      "color: #1e9999; border: 1px solid #100000",
    ],
  ])("lengths: %s", (_name, style, expected) => {
    expect(filterStyle(style)).toBe(expected);
  });
});
