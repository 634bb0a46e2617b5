#pragma once

namespace korvane {

class CommandTable;
class Dialogs;
class DocumentPrinter;

// korvane_print_document (on the command thread; returns once the print
// window exists) and korvane_save_text_file (on the task pool; waits for the
// save dialog there). Both fail with plain texts.
void register_document_file_commands(CommandTable& table, DocumentPrinter& printer, Dialogs& dialogs);

} // namespace korvane
