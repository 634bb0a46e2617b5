#pragma once

#include "platform/dialogs.h"

#include "lib/assets/asset_store.h"
#include "platform/command_dispatcher.h"
#include "platform/event_sink.h"
#include "platform/opener.h"
#include "platform/result.h"
#include "platform/window_host.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvane::shell {

inline constexpr char const* app_scheme = "app";

struct ShellOptions {
    std::string application_id;
    std::string window_label { "main" };
    std::string title { "Korvane" };
    int width { 1100 };
    int height { 760 };
    int min_width { 900 };
    int min_height { 640 };
    // Lets WebKitWebDriver drive the window; only with --automation.
    bool automation { false };
};

// The desktop shell: one GtkApplication, the window "main" with its web view,
// the app scheme serving the embedded page, and the command bridge.
class ShellApplication final : public EventSink {
public:
    // The shell, or why it cannot start: its bridge needs a nonce from the
    // kernel's random source, and one that could be guessed would let any
    // document call the commands. Links the page leaves by go to `opener`.
    static Result<std::unique_ptr<ShellApplication>, std::string> create(
        ShellOptions options, AssetStore const& assets, CommandDispatcher& dispatcher, Opener& opener);
    ~ShellApplication() override;
    ShellApplication(ShellApplication const&) = delete;
    ShellApplication& operator=(ShellApplication const&) = delete;

    // Called with the URLs of every launch that passes URLs (this one or a second one).
    void on_open_urls(std::function<void(std::vector<std::string> const&)> handler);

    // Called once on the main thread when the window exists, before the page loads.
    void on_setup(std::function<void()> setup);

    // The window labelled "main" (exists once the event loop has created it).
    WindowHost& main_window();

    // Runs the event loop until the application quits; returns the exit status
    // (101, with a message on standard error, when no display can be opened).
    // `stop_workers` is then called on a thread of its own while the main
    // thread goes on running what is posted to it, so that the last answers
    // and window calls of the workers it stops still run there (and find the
    // window gone) rather than wait for a loop that has ended.
    int run(int argc, char** argv, std::function<void()> stop_workers = {});

    void emit(std::string const& name, std::string payload_json) override;

    // Saves the page's downloads through the save dialog; failures reach the page
    // as page_events::download_failed. Call before run().
    void handle_downloads(Dialogs& dialogs);

    struct Impl;

private:
    explicit ShellApplication(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace korvane::shell
