// The commands the document views send: reading and saving a document, its live sync, printing.
// One object for the page's life, so that it never changes a hook's dependencies.
import { readDocumentByPath, toggleLiveSync, updateDocumentContent, windowOrigin } from "./documentCommands";
import { printHtmlDocument } from "./print/printDocument";

const documentCommands = {
  readDocumentByPath,
  updateDocumentContent,
  toggleLiveSync,
  printHtmlDocument,
  // Loaded on first use: the deck printer brings the deck builder with it.
  printSlideDocument: async (content: string, body: string, title: string | null | undefined) => {
    const { printSlideDocument } = await import("./slides/printSlideDocument");
    await printSlideDocument(content, body, title);
  },
  // Marks this window's own saves, which its knowledge events then carry back.
  windowOrigin,
};

export type DocumentCommands = typeof documentCommands;

export function useDocumentCommands(): DocumentCommands {
  return documentCommands;
}
