// Inline styles of authored HTML keep presentation only. Positioning, stacking and transforms are left out so that
// nothing leaves the message's box, any function but the colour ones (url(), image-set(), var(), …) is left out
// so that a style loads nothing, and a declaration with a length past its bound is left out so that no element
// grows taller than the page can scroll.

const allowedProperties = new Set([
  "color",
  "background",
  "background-color",
  "opacity",
  "visibility",
  "font",
  "font-family",
  "font-size",
  "font-style",
  "font-variant",
  "font-weight",
  "line-height",
  "letter-spacing",
  "word-spacing",
  "text-align",
  "text-decoration",
  "text-decoration-color",
  "text-decoration-line",
  "text-decoration-style",
  "text-indent",
  "text-transform",
  "vertical-align",
  "white-space",
  "word-break",
  "overflow-wrap",
  "word-wrap",
  "width",
  "height",
  "min-width",
  "max-width",
  "min-height",
  "max-height",
  "box-sizing",
  "display",
  "float",
  "clear",
  "overflow",
  "overflow-x",
  "overflow-y",
  "margin",
  "margin-top",
  "margin-right",
  "margin-bottom",
  "margin-left",
  "padding",
  "padding-top",
  "padding-right",
  "padding-bottom",
  "padding-left",
  "border",
  "border-top",
  "border-right",
  "border-bottom",
  "border-left",
  "border-color",
  "border-style",
  "border-width",
  "border-radius",
  "border-collapse",
  "border-spacing",
  ...["top", "right", "bottom", "left"].flatMap((side) =>
    ["color", "style", "width"].map((part) => `border-${side}-${part}`),
  ),
  "table-layout",
  "caption-side",
  "empty-cells",
  "list-style-type",
  "list-style-position",
]);

const colourFunction = /\b(?:rgba?|hsla?)\([^()]*\)/gi;
// Letters, digits, units, colours and lists; quotes only in closed pairs (font names), so that no value runs into
// the next declaration.
const plainValue = /^(?:[A-Za-z0-9#%.,+/\-\s]|'[A-Za-z0-9 .,-]*'|"[A-Za-z0-9 .,-]*")*$/;
const importantSuffix = /\s*!\s*important\s*$/i;

// Lengths are bounded so that no element outgrows what a message list can hold: about a window's height, in
// CSS pixels, with font-relative units taken at a 16 px font and viewport units at a 2,000 px window.
export const MAX_STYLE_LENGTH_PX = 2000;
const pixelsPerUnit: Record<string, number> = {
  px: 1,
  pt: 96 / 72,
  pc: 16,
  in: 96,
  cm: 96 / 2.54,
  mm: 96 / 25.4,
  q: 96 / 101.6,
  em: 16,
  rem: 16,
  lh: 16,
  rlh: 16,
  cap: 16,
  ic: 16,
  ex: 8,
  ch: 8,
  ...Object.fromEntries(
    ["vw", "vh", "vmin", "vmax", "vi", "vb", "cqw", "cqh", "cqi", "cqb", "cqmin", "cqmax"].flatMap((unit) =>
      ["", "s", "l", "d"].map((prefix) => [`${prefix}${unit}`, MAX_STYLE_LENGTH_PX / 100]),
    ),
  ),
};
// Units that grow with the parent's font: a font size in them compounds down nested elements.
const compoundingUnits = new Set(["em", "ex", "ch", "lh", "cap", "ic", "%"]);
const lengthToken = /(?<![\w#.])([+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:e[+-]?\d+)?)(%|[a-z]+)?(?![\w.])/gi;
const quoted = /'[^']*'|"[^"]*"/g;
const hexColour = /#[0-9a-f]+/gi;
// A line height without a unit is a multiple of the font size.
const MAX_LINE_HEIGHT_FACTOR = 10;

function lengthsBounded(property: string, value: string): boolean {
  const isFont = property === "font" || property === "font-size";
  if (isFont && /\blarger\b/i.test(value)) return false;
  const text = value.replace(quoted, "").replace(colourFunction, "0").replace(hexColour, "");
  for (const match of text.matchAll(lengthToken)) {
    const amount = Math.abs(Number(match[1]));
    const unit = (match[2] ?? "").toLowerCase();
    const afterSlash = text.slice(0, match.index).trimEnd().endsWith("/");
    if (!Number.isFinite(amount)) return false;
    if (unit === "") {
      if ((property === "line-height" || (property === "font" && afterSlash)) && amount > MAX_LINE_HEIGHT_FACTOR)
        return false;
      continue;
    }
    const fontSize = property === "font-size" || (property === "font" && !afterSlash);
    if (
      fontSize &&
      compoundingUnits.has(unit) &&
      amount > (unit === "%" ? 100 : unit === "ex" || unit === "ch" ? 2 : 1)
    )
      return false;
    if (unit === "%") {
      if (amount > 100) return false;
      continue;
    }
    const perUnit = pixelsPerUnit[unit];
    if (perUnit !== undefined && amount * perUnit > MAX_STYLE_LENGTH_PX) return false;
  }
  return true;
}

function safeValue(property: string, value: string): string | null {
  const trimmed = value.replace(importantSuffix, "").trim();
  if (!trimmed) return null;
  if (!plainValue.test(trimmed.replace(colourFunction, "0"))) return null;
  return lengthsBounded(property, trimmed) ? trimmed : null;
}

// The declarations of `style` that pass, written again as one text; empty when none does.
export function filterStyle(style: string): string {
  const kept: string[] = [];
  for (const declaration of style.split(";")) {
    const colon = declaration.indexOf(":");
    if (colon < 0) continue;
    const property = declaration.slice(0, colon).trim().toLowerCase();
    if (!allowedProperties.has(property)) continue;
    const value = safeValue(property, declaration.slice(colon + 1));
    if (value !== null) kept.push(`${property}: ${value}`);
  }
  return kept.join("; ");
}
