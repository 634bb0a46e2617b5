// The text colours of both themes against the backgrounds they are drawn on: every pair reads at 4.5 : 1 or more;
// the keyboard focus mark, against every surface and item fill it is drawn on, at 3 : 1 or more.
import { readFileSync } from "node:fs";
import { join } from "node:path";

type Rgba = [number, number, number, number];

const sheet = readFileSync(join(__dirname, "tokens.css"), "utf8").replace(/\/\*[\s\S]*?\*\//g, "");

function block(selector: string): Record<string, string> {
  const start = sheet.indexOf(`${selector} {`);
  const body = sheet.slice(sheet.indexOf("{", start) + 1, sheet.indexOf("}", start));
  return Object.fromEntries([...body.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)].map((m) => [m[1]!, m[2]!.trim()]));
}

const light = block(":root");
const themes = { light, dark: { ...light, ...block(':root[data-theme="dark"]') } };

function parse(value: string, tokens: Record<string, string>): Rgba {
  const reference = /^var\((--[\w-]+)\)$/.exec(value);
  if (reference) return parse(tokens[reference[1]!]!, tokens);
  const hex = /^#([0-9a-f]{6})$/i.exec(value);
  if (hex) return [0, 2, 4].map((at) => parseInt(hex[1]!.slice(at, at + 2), 16)).concat(1) as Rgba;
  const rgba = /^rgba?\(([^)]+)\)$/.exec(value);
  if (rgba) {
    const [r, g, b, a = 1] = rgba[1]!.split(",").map(Number);
    return [r!, g!, b!, a];
  }
  throw new Error(`not a colour: ${value}`);
}

// A see-through colour is laid over the one under it.
function over(top: Rgba, under: Rgba): Rgba {
  const [r, g, b, a] = top;
  return [r * a + under[0] * (1 - a), g * a + under[1] * (1 - a), b * a + under[2] * (1 - a), 1];
}

function luminance([r, g, b]: Rgba): number {
  const channel = (value: number) => {
    const c = value / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

function contrast(text: Rgba, background: Rgba): number {
  const [high, low] = [luminance(text), luminance(background)].sort((a, b) => b - a);
  return (high! + 0.05) / (low! + 0.05);
}

// Text that sits on any of the page's surfaces.
const plainText = [
  "--color-text",
  "--color-text-muted",
  "--color-text-subtle",
  "--color-ink",
  "--color-ink-muted",
  "--color-secondary",
  "--color-page-text",
  "--color-danger-text",
  "--color-success-text",
  "--color-success-text-strong",
];
const surfaces = [
  "--color-bg",
  "--color-surface",
  "--color-surface-muted",
  "--color-surface-hover",
  "--color-sidebar-bg",
  "--color-panel",
  "--color-panel-solid",
  "--color-panel-tint",
  "--color-window-bg",
  "--color-page-bg",
];
// Text on the tinted background of its own notice, pill or button; a tint lies over the surface.
const ownBackground: [string, string][] = [
  ["--color-danger-text", "--color-danger-bg"],
  ["--color-error-text", "--color-error-bg"],
  ["--color-warning-text", "--color-warning-bg"],
  ["--color-success-text", "--color-success-bg"],
  ["--color-success-text", "--color-success-bg-strong"],
  ["--color-success-text-strong", "--color-success-bg"],
  ["--color-caution-text", "--color-caution-bg"],
  ["--color-accent-text", "--color-accent"],
  ["--color-panel-solid", "--color-secondary"],
  ["--color-panel-solid", "--color-primary"],
];

// What a see-through background is drawn over: the panels over the signed-out window, tints over the surface.
const layeredOn: Record<string, string> = { "--color-panel": "--color-window-bg" };

const rows = Object.entries(themes).flatMap(([theme, tokens]) =>
  [...plainText.flatMap((text) => surfaces.map((background) => [text, background])), ...ownBackground]
    .filter(([text, background]) => tokens[text!] && tokens[background!])
    .map(([text, background]) => ({ theme, text: text!, background: background!, tokens })),
);

describe("text colour tokens", () => {
  it.each(rows)("$theme: $text on $background reads at 4.5 : 1 or more", ({ text, background, tokens }) => {
    const under = parse(tokens[layeredOn[background] ?? "--color-surface"]!, tokens);
    const ground = over(parse(tokens[background]!, tokens), under);
    const ratio = contrast(over(parse(tokens[text]!, tokens), ground), ground);
    expect(ratio).toBeGreaterThanOrEqual(4.5);
  });
});

// The mark stands on the surfaces around an element, or inside an item on the item's own fill: a hovered or
// selected row, an accent or danger button, a divider.
const underFocusMark = [
  ...surfaces,
  "--color-accent",
  "--color-accent-hover",
  "--color-danger-bg",
  "--color-success-bg",
  "--color-border",
  "--color-border-strong",
  "--color-line",
  "--color-primary-soft",
  "--color-primary-soft-dim",
];

const focusRows = Object.entries(themes).flatMap(([theme, tokens]) =>
  underFocusMark.filter((background) => tokens[background]).map((background) => ({ theme, background, tokens })),
);

describe("the focus mark token", () => {
  it.each(focusRows)("$theme: --color-focus-ring on $background reads at 3 : 1 or more", ({ background, tokens }) => {
    const under = parse(tokens[layeredOn[background] ?? "--color-surface"]!, tokens);
    const ground = over(parse(tokens[background]!, tokens), under);
    expect(contrast(parse(tokens["--color-focus-ring"]!, tokens), ground)).toBeGreaterThanOrEqual(3);
  });
});
