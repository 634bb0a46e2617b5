#include "lib/commands/desktop_connect.h"

#include "korvane/service_call.h"
#include "lib/app_state.h"
#include "lib/command_table.h"
#include "lib/deep_links/deep_links.h"
#include "lib/oauth/desktop_connect.h"
#include "platform/opener.h"
#include "platform/window_host.h"

#include <string>
#include <utility>

namespace korvane {

namespace {

SignInEnvironment manual_fallback_environment(Opener& opener, CommandResponder const& responder)
{
    SignInEnvironment environment { opener };
    environment.on_no_browser = [responder](KorvaneError const& error) {
        responder.answer(CommandReply::failure_text(command_error_text(error)));
    };
    return environment;
}

} // namespace

void register_desktop_connect_commands(CommandTable& table, AppState& state, WindowHost& window, Opener& opener)
{
    TaskExecutor& workers = table.async_workers();

    // Without a browser the page gets the "Open this URL manually" failure at
    // once, while the listener waits on for the address opened by hand; the
    // later outcome is then dropped, as the call has had its answer.
    table.add(deferred_command_row("korvane_mcp_desktop_connect", CommandMode::Async,
        command_args(text("accessToken"), text("connectionId")),
        [&state, &opener](std::string token, std::string connection_id, CommandResponder const& responder) {
            responder.answer_with(run_korvane_unlocked(state,
                [&opener, &responder, token = std::move(token), connection_id = std::move(connection_id)](
                    KorvaneService const& service) {
                    return run_mcp_desktop_connect(
                        service, connection_id, token, manual_fallback_environment(opener, responder));
                }));
        }));

    // Synchronous for the page, so it starts in order with the other
    // synchronous commands, but the wait for the browser runs on a worker of
    // the asynchronous commands: the serial thread is free for every other
    // command meanwhile.
    table.add(deferred_command_row("korvane_microsoft_integration_desktop_connect", CommandMode::Sync,
        command_args(text("accessToken")),
        [&state, &workers, &window, &opener](std::string token, CommandResponder const& responder) {
            // A poisoned lock ends the command before anything happens, the window included.
            run_korvane_blocking(
                state, workers,
                [&window, &opener, responder, token = std::move(token)](KorvaneService const& service) {
                    auto result
                        = run_microsoft_desktop_connect(service, token, manual_fallback_environment(opener, responder));
                    // Back to the front after the browser, whatever came of it.
                    focus_main_window(window);
                    return result;
                },
                [responder](auto result) { responder.answer_with(std::move(result)); });
        }));

    // Google finishes on the server's page: nothing here waits for the browser.
    table.add(command_row("korvane_google_integration_desktop_connect", CommandMode::Sync,
        command_args(text("accessToken")), [&state, &window, &opener](std::string token) -> Result<void, KorvaneError> {
            auto service = copy_korvane(state);
            if (!service)
                return std::move(service).error();
            auto result = run_google_desktop_connect(*service, token, opener);
            focus_main_window(window);
            return result;
        }));
}

} // namespace korvane
