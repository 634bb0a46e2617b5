// Typed wrappers of the document output commands: printing and saving a text file.
import { invokeCommand } from "../invoke";
import type { PrintDocumentRequest, SaveTextFileRequest } from "../records";

export function printDocument(request: PrintDocumentRequest) {
  return invokeCommand("korvane_print_document", { request });
}

export function saveTextFile(request: SaveTextFileRequest) {
  return invokeCommand("korvane_save_text_file", { request });
}
