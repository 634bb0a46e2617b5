// Reads the keyboard focus mark as the engine draws it: the outline and shadow of the focused element, the
// contrast of the mark's colour against what lies under it, and whether a scrolling or clipping box around the
// element cuts the mark off. The code runs in the page, in Chromium through Playwright and in WebKitGTK
// through WebDriver, so it is one script text that both evaluate.

export type FocusMark = {
  // What names the element, for the messages of a failed check.
  name: string;
  // The drawn mark as text: outline style, width, colour and offset, then the box shadow.
  look: string;
  // Whether an outline or a shadow is drawn at all.
  drawn: boolean;
  // Whether the mark is the engine's own ring ("auto"), which one engine draws and another does not.
  engineRing: boolean;
  // The mark's colour against the colour it is drawn on; 0 when nothing is drawn.
  contrast: number;
  colour: string;
  background: string;
  // The class names of the boxes that cut part of the mark away.
  clippedBy: string[];
};

const measure = String.raw`
  function parse(value) {
    const match = /^rgba?\(([^)]+)\)$/.exec(value.trim());
    if (!match) return [0, 0, 0, 0];
    const [r, g, b, a = 1] = match[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return [r, g, b, a];
  }
  const over = (top, under) => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3])).concat(1);
  const luminance = (c) =>
    [0.2126, 0.7152, 0.0722].reduce((sum, weight, i) => {
      const v = c[i] / 255;
      return sum + weight * (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    }, 0);
  const ratio = (a, b) => {
    const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (high + 0.05) / (low + 0.05);
  };
  const hex = (c) => "#" + c.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, "0")).join("");
  // The background colours from the element up to the first opaque one, laid over each other.
  function backgroundOf(element) {
    const layers = [];
    for (let at = element; at; at = at.parentElement) {
      const style = getComputedStyle(at);
      const gradient = /gradient\((?:[^,(]*,)?\s*(rgba?\([^)]+\))/.exec(style.backgroundImage);
      if (gradient) layers.push(parse(gradient[1]));
      const colour = parse(style.backgroundColor);
      if (colour[3] > 0) layers.push(colour);
      if (layers.some((layer) => layer[3] >= 1)) break;
    }
    return layers.reduceRight((under, layer) => over(layer, under), [255, 255, 255, 1]);
  }
  function nameOf(el) {
    const label = el.getAttribute("aria-label") || el.labels?.[0]?.textContent.trim() || el.textContent.trim();
    return el.tagName.toLowerCase() + (el.getAttribute("role") ? "[" + el.getAttribute("role") + "]" : "") + " " +
      JSON.stringify(label.slice(0, 40));
  }
  function measure(el) {
    const style = getComputedStyle(el);
    const width = style.outlineStyle === "none" ? 0 : parseFloat(style.outlineWidth);
    const offset = parseFloat(style.outlineOffset) || 0;
    const shadow = style.boxShadow;
    const look = [style.outlineStyle, style.outlineWidth, style.outlineColor, style.outlineOffset, shadow].join(" ");
    const outlined = width >= 1;
    const shadowed = shadow !== "none";
    const drawn = outlined || shadowed;
    let colour = [0, 0, 0, 0];
    let under = backgroundOf(el);
    // A mark outside the box is drawn on what lies around the element, one inside on the element's own fill.
    let outside = 0;
    if (outlined) {
      colour = parse(style.outlineColor);
      outside = Math.max(0, offset + width);
      if (offset >= 0 && el.parentElement) under = backgroundOf(el.parentElement);
    } else if (shadowed) {
      colour = parse(/rgba?\([^)]+\)/.exec(shadow)?.[0] ?? "rgba(0,0,0,0)");
    }
    const ink = over(colour, under);
    const box = el.getBoundingClientRect();
    const mark = { left: box.left - outside, top: box.top - outside, right: box.right + outside, bottom: box.bottom + outside };
    const clippedBy = [];
    for (let at = el.parentElement; at && at !== document.documentElement; at = at.parentElement) {
      const s = getComputedStyle(at);
      const clipsX = s.overflowX !== "visible";
      const clipsY = s.overflowY !== "visible";
      if (!clipsX && !clipsY) continue;
      const r = at.getBoundingClientRect();
      const inner = {
        left: r.left + parseFloat(s.borderLeftWidth),
        top: r.top + parseFloat(s.borderTopWidth),
        right: r.right - parseFloat(s.borderRightWidth),
        bottom: r.bottom - parseFloat(s.borderBottomWidth),
      };
      // Half a pixel of rounding is no cut.
      const cutX = clipsX && (mark.left < inner.left - 0.5 || mark.right > inner.right + 0.5);
      const cutY = clipsY && (mark.top < inner.top - 0.5 || mark.bottom > inner.bottom + 0.5);
      if (cutX || cutY) clippedBy.push(at.className || at.tagName.toLowerCase());
    }
    return {
      name: nameOf(el),
      look,
      drawn,
      engineRing: style.outlineStyle === "auto",
      contrast: drawn ? Math.round(ratio(ink, under) * 100) / 100 : 0,
      colour: hex(ink),
      background: hex(under),
      clippedBy,
    };
  }
`;

// Measures the focused element and keeps it, so that its look can be read again once the focus has moved on.
export const measureFocused = `${measure}
  const el = document.activeElement;
  if (!el || el === document.body) return null;
  window.__korvaneFocusMarkProbe = el;
  return measure(el);`;

// Measures the element that `measureFocused` last kept, now that it no longer has the focus.
export const measureLastFocused = `${measure}
  const el = window.__korvaneFocusMarkProbe;
  if (!el || !el.isConnected || el === document.activeElement) return null;
  return measure(el);`;

// What is wrong with the mark of one element, if anything.
export function markFaults(focused: FocusMark, unfocused: FocusMark | null): string[] {
  const found: string[] = [];
  if (!focused.drawn) found.push("no outline or shadow");
  if (focused.engineRing) found.push("only the engine's own ring, which WebKitGTK does not draw");
  if (unfocused && unfocused.look === focused.look) found.push("looks the same unfocused");
  if (focused.drawn && focused.contrast < 3)
    found.push(`mark ${focused.colour} on ${focused.background} reads at ${focused.contrast} : 1`);
  if (focused.clippedBy.length > 0) found.push(`mark cut off by ${focused.clippedBy.join(", ")}`);
  return found.map((fault) => `${focused.name}: ${fault}`);
}

// As a function body for Playwright's `page.evaluate`.
export const asExpression = (body: string) => `(() => {${body}})()`;
