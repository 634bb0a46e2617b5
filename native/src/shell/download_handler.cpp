/*
 * Saves the web view's downloads where the user chooses, by way of a temporary file. started()
 * gives a download its state and signal handlers; on_decide_destination() asks for the place on a
 * separate thread, and apply_location() sets the destination back on the main thread. The data
 * goes to a partial file, which on_finished() renames to the chosen name and on_failed() removes.
 */
#include "shell/download_handler.h"

#include "base/glib/glib_handles.h"
#include "base/glib/gobject_ptr.h"
#include "lib/files/download_name.h"
#include "shell/main_thread.h"

#include <filesystem>
#include <system_error>
#include <thread>
#include <webkit2/webkit2.h>

namespace korvane::shell {

struct DownloadHandler::Download {
    Dialogs* dialogs { nullptr };
    FailureReporter report;
    // Holds the download from its start to its end.
    GObjectPtr<WebKitDownload> download;
    std::string name;
    std::filesystem::path target;
    std::filesystem::path partial;
    // Set once a failure was reported or the download failed; it stops a second message and the
    // final rename.
    bool failed { false };
};

namespace {

// Gives an empty string when the path cannot be made a URI, as with a relative one.
std::string uri_of(std::filesystem::path const& path)
{
    auto uri = GCharPtr(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return uri ? uri.get() : "";
}

// The user's download folder; the home folder when none is set up.
std::filesystem::path download_folder()
{
    if (char const* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
        return folder;
    return g_get_home_dir();
}

// The partial path is empty until a place was chosen, so a download cancelled in the dialog
// removes nothing.
void remove_partial(DownloadHandler::Download const& state)
{
    if (state.partial.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove(state.partial, ignored);
}

} // namespace

DownloadHandler::DownloadHandler(Dialogs& dialogs, FailureReporter report_failure)
    : m_dialogs(dialogs)
    , m_report_failure(std::move(report_failure))
{
}

namespace {

using Download = DownloadHandler::Download;

void apply_location(Download* state, std::optional<SaveLocation> const& location)
{
    if (!location) {
        webkit_download_cancel(state->download.get());
        return;
    }
    if (!location->path) {
        // Set before cancelling, so that on_failed() adds no second message.
        state->failed = true;
        state->report("Downloads can only be saved to a folder on this computer.");
        webkit_download_cancel(state->download.get());
        return;
    }
    state->target = *location->path;
    // For report.pdf this is .report.pdf.korvane-partial in the same folder: the final rename
    // needs no copy between file systems, and a file already under the chosen name stays until the
    // download is complete.
    state->partial = state->target.parent_path() / ("." + state->target.filename().string() + ".korvane-partial");
    // Lets a partial file left by an earlier download of that name be overwritten.
    webkit_download_set_allow_overwrite(state->download.get(), TRUE);
    webkit_download_set_destination(state->download.get(), uri_of(state->partial).c_str());
}

gboolean on_decide_destination(WebKitDownload*, gchar* suggested, gpointer data)
{
    auto* state = static_cast<Download*>(data);
    state->name = download_file_name(suggested ? suggested : "");
    SaveDialogOptions options { "Save file", state->name, std::nullopt, download_folder() };
    // The dialog waits for the user off the main thread; the answer comes back to it.
    std::thread([state, options] {
        auto location = state->dialogs->save_file(options);
        post_to_main_thread([state, location] { apply_location(state, location); });
    }).detach();
    // TRUE claims the decision for this handler, though the destination is set only after the
    // user's answer.
    return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data)
{
    auto* state = static_cast<Download*>(data);
    remove_partial(*state);
    bool reported = state->failed;
    state->failed = true;
    // Cancelling in the dialog is the user's own choice and ends here without a message.
    if (reported || g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        return;
    state->report("Unable to download " + state->name + ": " + (error ? error->message : "unknown error"));
}

// WebKit emits this after a failure too, so `failed` decides whether there is a file to rename.
void on_finished(WebKitDownload*, gpointer data)
{
    auto* state = static_cast<Download*>(data);
    if (!state->failed && !state->partial.empty()) {
        std::error_code error;
        std::filesystem::rename(state->partial, state->target, error);
        if (error) {
            remove_partial(*state);
            state->report("Unable to save " + state->target.filename().string() + ": " + error.message());
        }
    }
    // Drops the reference taken when the download started, last: the state
    // goes with the download's last reference.
    auto started = std::move(state->download);
}

void delete_download(gpointer pointer)
{
    delete static_cast<Download*>(pointer);
}

} // namespace

void DownloadHandler::started(WebKitDownload* download)
{
    auto* state = new Download;
    state->dialogs = &m_dialogs;
    state->report = m_report_failure;
    // The state holds the download, and the download owns the state through the data set below.
    // This cycle keeps both alive until on_finished() gives up the reference; delete_download()
    // then runs with the download's last one.
    state->download = GObjectPtr<WebKitDownload>::ref(download);
    g_object_set_data_full(G_OBJECT(download), "korvane-download", state, &delete_download);
    g_signal_connect(download, "decide-destination", G_CALLBACK(&on_decide_destination), state);
    g_signal_connect(download, "failed", G_CALLBACK(&on_failed), state);
    g_signal_connect(download, "finished", G_CALLBACK(&on_finished), state);
}

void DownloadHandler::attach(WebKitWebContext* context)
{
    // The handler gets `this` as a plain pointer, so the object must stay at its address while
    // connected.
    m_download_started = SignalConnection(context, "download-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
            static_cast<DownloadHandler*>(data)->started(download);
        }),
        this);
}

} // namespace korvane::shell
