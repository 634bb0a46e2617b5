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

// Lengths are bounded by what they can come to, so that no element outgrows what a message list can hold: about a
// window's height, in CSS pixels. A font is at most `MAX_FONT_SIZE_PX` (the largest keyword size), so that a line,
// the font size times a line height inherited from any parent, stays within the same bound; font-relative units
// are taken at that largest font, line-relative ones at the tallest line, viewport and container units at a
// 2,000 px window, root-relative ones at the page's own 16 px font and 1.5 line height. A length in a unit not
// listed here is not known to be bounded: its declaration is left out.
export const MAX_STYLE_LENGTH_PX = 2000;
export const MAX_FONT_SIZE_PX = 48;
const viewportUnit = MAX_STYLE_LENGTH_PX / 100;
const pixelsPerUnit: Record<string, number> = {
  px: 1,
  pt: 96 / 72,
  pc: 16,
  in: 96,
  cm: 96 / 2.54,
  mm: 96 / 25.4,
  q: 96 / 101.6,
  em: MAX_FONT_SIZE_PX,
  ex: MAX_FONT_SIZE_PX,
  ch: MAX_FONT_SIZE_PX,
  cap: MAX_FONT_SIZE_PX,
  ic: MAX_FONT_SIZE_PX,
  lh: MAX_STYLE_LENGTH_PX,
  rem: 16,
  rex: 16,
  rch: 16,
  rcap: 16,
  ric: 16,
  rlh: 24,
  ...Object.fromEntries(
    ["vw", "vh", "vmin", "vmax", "vi", "vb", "cqw", "cqh", "cqi", "cqb", "cqmin", "cqmax"].flatMap((unit) =>
      ["", "s", "l", "d"].map((prefix) => [`${prefix}${unit}`, viewportUnit]),
    ),
  ),
};
// Units of other dimensions that allowed values may hold (an oblique font's angle): no length.
const otherUnits = new Set(["deg", "grad", "rad", "turn"]);
const lengthToken = /(?<![\w#.])([+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:e[+-]?\d+)?)(%|[a-z]+)?(?![\w.])/gi;
const quoted = /'[^']*'|"[^"]*"/g;
const hexColour = /#[0-9a-f]+/gi;

// What a length is: a font size (relative ones of the parent's font), a line height (a number or percentage of the
// element's own font), or any other length (a percentage of a parent's length, itself bounded).
type LengthRole = "font-size" | "line-height" | "length";

function roleOf(property: string, afterSlash: boolean): LengthRole {
  if (property === "font-size" || (property === "font" && !afterSlash)) return "font-size";
  if (property === "line-height" || (property === "font" && afterSlash)) return "line-height";
  return "length";
}

// The most a length can come to, in pixels; null for a unit not known to be bounded.
function lengthPx(amount: number, unit: string, role: LengthRole): number | null {
  // A number alone is a line height's factor; elsewhere no length (a weight, an opacity).
  if (unit === "") return role === "line-height" ? amount * MAX_FONT_SIZE_PX : 0;
  if (unit === "%") return (amount / 100) * (role === "length" ? MAX_STYLE_LENGTH_PX : MAX_FONT_SIZE_PX);
  const perUnit = pixelsPerUnit[unit];
  return perUnit === undefined ? null : amount * perUnit;
}

function lengthsBounded(property: string, value: string): boolean {
  const isFont = property === "font" || property === "font-size";
  if (isFont && /\blarger\b/i.test(value)) return false;
  const text = value.replace(quoted, "").replace(colourFunction, "0").replace(hexColour, "");
  for (const match of text.matchAll(lengthToken)) {
    const amount = Math.abs(Number(match[1]));
    const unit = (match[2] ?? "").toLowerCase();
    if (!Number.isFinite(amount)) return false;
    if (otherUnits.has(unit)) continue;
    const role = roleOf(property, text.slice(0, match.index).trimEnd().endsWith("/"));
    const px = lengthPx(amount, unit, role);
    if (px === null || px > (role === "font-size" ? MAX_FONT_SIZE_PX : MAX_STYLE_LENGTH_PX)) return false;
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
