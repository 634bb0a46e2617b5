// Reads the colours the engine computed for every text of the page, placeholders included, and reports each
// text that reads below WCAG AA on what lies under it (4.5 : 1, large text 3 : 1).
import type { Locator, Page } from "@playwright/test";

export type LowContrast = { text: string; colour: string; background: string; ratio: number };

export async function lowContrastTexts(page: Page, within?: Locator): Promise<LowContrast[]> {
  const root = within ? await within.elementHandle() : null;
  return page.evaluate((scope) => {
    type Rgba = [number, number, number, number];

    function parse(value: string): Rgba {
      const match = /^rgba?\(([^)]+)\)$/.exec(value.trim());
      if (!match) throw new Error(`unread colour: ${value}`);
      const [r, g, b, a = 1] = match[1]!
        .split(/[\s,/]+/)
        .filter(Boolean)
        .map(Number);
      return [r!, g!, b!, a!];
    }
    const over = (top: Rgba, under: Rgba): Rgba => {
      const a = top[3];
      return [0, 1, 2].map((i) => top[i]! * a + under[i]! * (1 - a)).concat(1) as Rgba;
    };
    const luminance = (colour: Rgba) =>
      [0.2126, 0.7152, 0.0722].reduce((sum, weight, i) => {
        const c = colour[i]! / 255;
        return sum + weight * (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
      }, 0);
    const contrast = (a: Rgba, b: Rgba) => {
      const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
      return (high! + 0.05) / (low! + 0.05);
    };
    const hex = (colour: Rgba) =>
      `#${colour
        .slice(0, 3)
        .map((c) => Math.round(c).toString(16).padStart(2, "0"))
        .join("")}`;

    // The background colours from the element up to the first opaque one, laid over each other; a gradient
    // counts by its first colour (the page's gradients are tints of one colour).
    function backgroundOf(element: Element): Rgba {
      const layers: Rgba[] = [];
      for (let at: Element | null = element; at; at = at.parentElement) {
        const style = getComputedStyle(at);
        const gradient = /gradient\((?:[^,(]*,)?\s*(rgba?\([^)]+\))/.exec(style.backgroundImage);
        if (gradient) layers.push(parse(gradient[1]!));
        const colour = parse(style.backgroundColor);
        if (colour[3] > 0) layers.push(colour);
        if (layers.some((layer) => layer[3] >= 1)) break;
      }
      return layers.reduceRight<Rgba>((under, layer) => over(layer, under), [255, 255, 255, 1]);
    }

    // Disabled controls are exempt; a hidden or fully transparent element shows no text.
    function shown(element: Element): boolean {
      if (element.closest(":disabled, [aria-disabled='true'], [aria-hidden='true'], svg")) return false;
      if (!element.checkVisibility({ opacityProperty: true, visibilityProperty: true })) return false;
      const box = element.getBoundingClientRect();
      return box.width > 0 && box.height > 0;
    }

    function large(style: CSSStyleDeclaration): boolean {
      const size = parseFloat(style.fontSize);
      return size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    }

    const found: LowContrast[] = [];
    // A see-through element fades its text towards what lies under it.
    function opacityOf(element: Element): number {
      let opacity = 1;
      for (let at: Element | null = element; at; at = at.parentElement) opacity *= Number(getComputedStyle(at).opacity);
      return opacity;
    }

    function check(element: Element, text: string, colour: string) {
      const style = getComputedStyle(element);
      const ground = backgroundOf(element);
      const [r, g, b, a] = parse(colour);
      const ink = over([r, g, b, a * opacityOf(element)], ground);
      const ratio = contrast(ink, ground);
      if (ratio < (large(style) ? 3 : 4.5))
        found.push({
          text: text.slice(0, 60),
          colour: hex(ink),
          background: hex(ground),
          ratio: Math.round(ratio * 100) / 100,
        });
    }

    const base = (scope as Element | null) ?? document.body;
    for (const element of [base, ...base.querySelectorAll("*")]) {
      if (!shown(element)) continue;
      if (element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement) {
        if (
          element instanceof HTMLInputElement &&
          !["text", "email", "search", "url", "password", "tel", "number", ""].includes(element.type)
        )
          continue;
        if (element.value) check(element, element.value, getComputedStyle(element).color);
        else if (element.placeholder)
          check(element, `placeholder ${element.placeholder}`, getComputedStyle(element, "::placeholder").color);
        continue;
      }
      if (element instanceof HTMLSelectElement) {
        check(element, element.selectedOptions[0]?.text ?? "", getComputedStyle(element).color);
        continue;
      }
      const text = [...element.childNodes]
        .filter((node) => node.nodeType === Node.TEXT_NODE)
        .map((node) => node.textContent ?? "")
        .join("")
        .trim();
      if (text) check(element, text, getComputedStyle(element).color);
    }
    return found;
  }, root);
}
