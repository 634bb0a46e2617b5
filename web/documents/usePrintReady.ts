// Hands the host the print action of an open live document or deck, following its current content.
import { useEffect } from "react";
import { stripFrontMatter } from "./markdown/markdownText";
import { printHtmlDocument } from "./print/printDocument";

type PrintAction = (() => void) | null;

async function printDeck(content: string, title: string): Promise<void> {
  // Loaded on first use: the deck printer brings the deck builder with it.
  const { printSlideDocument } = await import("./slides/printSlideDocument");
  await printSlideDocument(content, stripFrontMatter(content), title);
}

export function usePrintReady(
  onPrintReady: ((print: PrintAction) => void) | undefined,
  kind: "html" | "deck",
  content: string,
  title: string,
): void {
  useEffect(() => {
    if (!onPrintReady) return;
    onPrintReady(() => void (kind === "html" ? printHtmlDocument(content, title) : printDeck(content, title)));
    return () => onPrintReady(null);
  }, [onPrintReady, kind, content, title]);
}
