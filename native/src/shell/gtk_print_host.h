#pragma once

#include "platform/print_host.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <webkit2/webkit2.h>

namespace korvane::shell {

struct GtkPrintHostOptions {
    // Prints without the print panel, through the "Print to File" printer,
    // into "{label}.pdf" in this folder.
    std::optional<std::filesystem::path> pdf_output_dir;
    // Called on the main thread when a started print has ended: none when it
    // went to the printer, else why not ("cancelled" or the print error).
    std::function<void(std::string const& label, std::optional<std::string> const& error)> on_print_finished;
};

// Print windows over GTK and WebKitGTK: a top-level window per print file
// whose web view runs in a context of its own, with a content manager that
// holds no script message handler (so no bridge), a navigation policy that
// keeps it on its print file, and no pop-ups. Prints use one shared set of
// print settings, which keeps what the user chose in the print panel; the
// paper comes from each print's request.
class GtkPrintHost final : public PrintHost {
public:
    explicit GtkPrintHost(GtkPrintHostOptions options = {});
    // Closes the print windows that are still open. Main thread.
    ~GtkPrintHost() override;
    GtkPrintHost(GtkPrintHost const&) = delete;
    GtkPrintHost& operator=(GtkPrintHost const&) = delete;

    Result<std::shared_ptr<PrintWindow>, std::string> create_window(
        PrintWindowOptions const& spec, PrintWindowHandlers handlers) override;

    // The web view of an open print window, or null. Main thread.
    WebKitWebView* web_view(std::string const& label) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace korvane::shell
