#pragma once

#include "base/glib/signal_connection.h"
#include "platform/dialogs.h"

#include <functional>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitDownload WebKitDownload;

namespace korvane::shell {

// Saves the web view's downloads where the user chooses in the save dialog.
// A download is written beside its target under a temporary name and renamed
// into place once complete; a cancelled dialog cancels it. Failures (not the
// user's cancel) are reported with a sentence for the page.
class DownloadHandler {
public:
    using FailureReporter = std::function<void(std::string const& message)>;

    DownloadHandler(Dialogs& dialogs, FailureReporter report_failure);
    DownloadHandler(DownloadHandler const&) = delete;
    DownloadHandler& operator=(DownloadHandler const&) = delete;

    // Handles every download the context starts, until this handler goes.
    void attach(WebKitWebContext* context);

    struct Download;

    // Takes over one download; public so that tests can hand it one directly.
    void started(WebKitDownload* download);

private:
    Dialogs& m_dialogs;
    FailureReporter m_report_failure;
    SignalConnection m_download_started;
};

} // namespace korvane::shell
