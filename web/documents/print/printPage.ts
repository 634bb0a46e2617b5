// The print page: a complete HTML document around what is to go on paper, with the print stylesheet last.
import { printStylesheet } from "./printStylesheet";

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

export function printTitle(title: string | null | undefined): string {
  return (title ?? "").trim() || "Document";
}

export function buildPrintPage(bodyHtml: string, title: string, applicationStyles = ""): string {
  return [
    "<!doctype html>",
    '<html><head><meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    `<title>${escapeHtml(printTitle(title))}</title>`,
    applicationStyles,
    "</head><body>",
    `<main class="korvane-print-page">${bodyHtml}</main>`,
    printStylesheet,
    "</body></html>",
  ].join("\n");
}

const fullDocumentPattern = /^\s*(?:<!doctype\s+html|<html[\s>])/i;
const tableParts = "colgroup, col, thead, tbody, tr, th, td";
const tableStyleProperties = ["width", "min-width", "max-width", "table-layout", "white-space"];
const wrapperStyleProperties = ["width", "min-width", "max-width", "overflow", "overflow-x"];

function dropStyles(element: Element, properties: string[]): void {
  const style = (element as HTMLElement).style;
  if (!style) return;
  for (const property of properties) style.removeProperty(property);
  if (element.getAttribute("style")?.trim() === "") element.removeAttribute("style");
}

// Fixed table widths overflow the printed page: free the tables and the few boxes around them.
export function relaxHtmlDocument(html: string): string {
  if (!fullDocumentPattern.test(html)) return html;
  const parsed = new DOMParser().parseFromString(html, "text/html");
  for (const table of Array.from(parsed.body.querySelectorAll("table"))) {
    for (const element of [table, ...Array.from(table.querySelectorAll(tableParts))]) {
      dropStyles(element, tableStyleProperties);
      element.removeAttribute("width");
      element.removeAttribute("height");
    }
    let ancestor = table.parentElement;
    for (let depth = 0; depth < 4 && ancestor && ancestor !== parsed.body; depth += 1) {
      dropStyles(ancestor, wrapperStyleProperties);
      ancestor.removeAttribute("width");
      ancestor = ancestor.parentElement;
    }
  }
  const styles = Array.from(parsed.head.querySelectorAll('style, link[rel~="stylesheet" i]'), (node) => node.outerHTML);
  return `${styles.join("\n")}\n${parsed.body.innerHTML}`;
}

export function applicationStylesOf(doc: Document): string {
  return Array.from(doc.head.querySelectorAll('style, link[rel~="stylesheet" i]'), (node) => node.outerHTML).join("\n");
}
