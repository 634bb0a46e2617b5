/*
 * Binds two page commands to the objects that do the work: printing goes to the DocumentPrinter,
 * saving a text file to the Dialogs, and what they return becomes the command's result.
 */
#include "lib/commands/documents_print.h"

#include "korvane/records/print_document.h"
#include "korvane/records/save_text_file.h"
#include "lib/command_table.h"
#include "lib/printing/print_document.h"
#include "lib/printing/save_text_file.h"

namespace korvane {

// The rows capture `printer` and `dialogs` by reference, so both must outlive the table.
void register_document_file_commands(CommandTable& table, DocumentPrinter& printer, Dialogs& dialogs)
{
    table.add(command_row("korvane_print_document", CommandMode::Sync,
        command_args(strict_record<PrintDocumentRequest>("request")),
        [&printer](PrintDocumentRequest request) { return printer.print(request); }));
    table.add(command_row("korvane_save_text_file", CommandMode::Async,
        command_args(strict_record<SaveTextFileRequest>("request")),
        [&dialogs](SaveTextFileRequest request) { return save_text_file(dialogs, request); }));
}

} // namespace korvane
