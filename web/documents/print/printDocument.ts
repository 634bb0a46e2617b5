// Printing a print page: the native print window in the desktop, a sandboxed frame in the browser.
import { printDocument as printDocumentCommand } from "../../client/wrappers/documents";
import { isDesktopRuntime } from "../../client/runtime";
import { applicationStylesOf, buildPrintPage, printTitle, relaxHtmlDocument } from "./printPage";

const printFrameClass = "korvane-print-frame";

// Workspace HTML never gets the page's origin: without same-origin the frame cannot read the stored session.
export const printFrameSandbox = "allow-scripts allow-modals";

const selfPrintScript =
  '<script>addEventListener("load", function () { setTimeout(function () { print(); }, 0); });</script>';

export function withSelfPrint(html: string): string {
  const closing = html.search(/<\/body\s*>/i);
  if (closing < 0) return html + selfPrintScript;
  return html.slice(0, closing) + selfPrintScript + html.slice(closing);
}

// The page prints itself from inside the frame once loaded; the previous print frame is dropped first.
export function printInSandboxedFrame(html: string, selfPrinting = false): HTMLIFrameElement {
  for (const old of Array.from(document.querySelectorAll(`iframe.${printFrameClass}`))) old.remove();
  const frame = document.createElement("iframe");
  frame.className = printFrameClass;
  frame.setAttribute("sandbox", printFrameSandbox);
  frame.setAttribute("aria-hidden", "true");
  frame.tabIndex = -1;
  // Laid out off screen rather than hidden: a frame without layout prints blank.
  frame.style.cssText = "position:fixed;left:-10000px;top:0;width:900px;height:700px;border:0;";
  frame.srcdoc = selfPrinting ? html : withSelfPrint(html);
  document.body.appendChild(frame);
  return frame;
}

export async function printDocument(html: string, title: string): Promise<void> {
  if (isDesktopRuntime()) {
    // The desktop only: the web fallback has no print window.
    await printDocumentCommand({ html, title: printTitle(title) });
    return;
  }
  printInSandboxedFrame(html);
}

export async function printElement(element: Element | null | undefined, title: string): Promise<void> {
  if (!element) return;
  await printDocument(buildPrintPage(element.outerHTML, title, ""), title);
}

export async function printHtmlDocument(html: string, title: string): Promise<void> {
  await printDocument(buildPrintPage(relaxHtmlDocument(html), title, applicationStylesOf(document)), title);
}
