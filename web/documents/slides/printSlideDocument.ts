// Printing a deck: one slide per landscape page, through the native print window or a sandboxed frame.
import { printDocument } from "../../client/wrappers/documents";
import { isDesktopRuntime } from "../../client/runtime";
import { printInSandboxedFrame } from "../print/printDocument";
import { buildDeckPrintHtml } from "./deckHtml";

// The slide size of 960 by 700 pixels plus the library's 4 % page margin, cut to whole pixels.
export const deckPaperWidthPx = 998;
export const deckPaperHeightPx = 728;

export async function printSlideDocument(
  content: string,
  body: string,
  title: string | null | undefined,
): Promise<void> {
  const printTitle = (title || "Slides").trim();
  if (isDesktopRuntime()) {
    const html = buildDeckPrintHtml(content, body, printTitle, false);
    await printDocument({
      html,
      title: printTitle,
      selfPrint: true,
      paperWidthPx: deckPaperWidthPx,
      paperHeightPx: deckPaperHeightPx,
    });
    return;
  }
  // The deck page prints itself: no page of the app's origin ever holds it.
  printInSandboxedFrame(buildDeckPrintHtml(content, body, printTitle, true), true);
}
