// "Print page" of an open document, shared by the reader beside the chat and the file browser: a live
// HTML document or a deck prints through the action its editor handed over, Markdown through its
// rendered element.
import { useCallback, useRef, useState } from "react";
import { isHtmlDocument, isSlideDeckDocument, printElement, printHtmlDocument } from "../documents";
import type { KnowledgeDocument } from "./knowledgeRecords";
import { bidiMarked } from "./plainTextPieces";

type PrintAction = (() => void) | null;

export type DocumentPrint = {
  markdownRef: React.RefObject<HTMLDivElement | null>;
  // Stable, so that the editors' effects that hand over their action run only when the action changes.
  onHtmlPrintReady: (print: PrintAction) => void;
  onSlidePrintReady: (print: PrintAction) => void;
  print: (document: KnowledgeDocument, title: string) => Promise<void>;
};

export function useDocumentPrint(): DocumentPrint {
  const [htmlPrint, setHtmlPrint] = useState<PrintAction>(null);
  const [slidePrint, setSlidePrint] = useState<PrintAction>(null);
  const markdownRef = useRef<HTMLDivElement | null>(null);
  const onHtmlPrintReady = useCallback((print: PrintAction) => setHtmlPrint(() => print), []);
  const onSlidePrintReady = useCallback((print: PrintAction) => setSlidePrint(() => print), []);

  const print = async (document: KnowledgeDocument, title: string) => {
    if (isHtmlDocument(document)) {
      if (htmlPrint) htmlPrint();
      else await printHtmlDocument(document.content, title);
      return;
    }
    // A deck prints only through its own page; before the deck has handed it over there is nothing to print.
    if (isSlideDeckDocument(document)) {
      slidePrint?.();
      return;
    }
    const shown = markdownRef.current;
    // A plain text is drawn a few pieces at a time: the print takes the whole of it.
    if (shown?.querySelector(".document-reader-plain-text")) {
      await printElement(wholePlainText(shown.ownerDocument, document.content), title);
      return;
    }
    await printElement(shown, title);
  };

  return { markdownRef, onHtmlPrintReady, onSlidePrintReady, print };
}

// The text as the reader shows it, every bidirectional control a mark.
function wholePlainText(owner: Document, content: string): HTMLPreElement {
  const pre = owner.createElement("pre");
  pre.className = "document-reader-plain-text";
  for (const part of bidiMarked(content)) {
    if (typeof part === "string") {
      pre.append(part);
      continue;
    }
    const mark = owner.createElement("span");
    mark.className = "document-reader-bidi-mark";
    mark.title = part.title;
    mark.textContent = `⟨${part.mark}⟩`;
    pre.append(mark);
  }
  return pre;
}
