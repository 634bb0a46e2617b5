// Inline styles of authored HTML keep presentation only. Positioning, stacking and transforms are left out so that
// nothing leaves the message's box, and any function but the colour ones (url(), image-set(), var(), …) is left
// out so that a style loads nothing.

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

function safeValue(value: string): string | null {
  const trimmed = value.replace(importantSuffix, "").trim();
  if (!trimmed) return null;
  return plainValue.test(trimmed.replace(colourFunction, "0")) ? trimmed : null;
}

// The declarations of `style` that pass, written again as one text; empty when none does.
export function filterStyle(style: string): string {
  const kept: string[] = [];
  for (const declaration of style.split(";")) {
    const colon = declaration.indexOf(":");
    if (colon < 0) continue;
    const property = declaration.slice(0, colon).trim().toLowerCase();
    if (!allowedProperties.has(property)) continue;
    const value = safeValue(declaration.slice(colon + 1));
    if (value !== null) kept.push(`${property}: ${value}`);
  }
  return kept.join("; ");
}
