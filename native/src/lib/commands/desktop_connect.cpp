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

void register_desktop_connect_commands(
    CommandTable& table, AppState& state, WorkerPool& pool, WindowHost& window, Opener& opener)
{
    table.add(deferred_command_row("korvane_mcp_desktop_connect", CommandMode::Async,
        command_args(text("accessToken"), text("connectionId")),
        [&state, &pool, &opener](std::string token, std::string connection_id, CommandResponder const& responder) {
            run_korvane_blocking(
                state, pool,
                [&opener, token = std::move(token), connection_id = std::move(connection_id)](
                    KorvaneService const& service) {
                    return run_mcp_desktop_connect(service, connection_id, token, SignInEnvironment { opener });
                },
                [responder](auto result) { responder.answer_with(std::move(result)); });
        }));

    // Synchronous for the page, but the wait for the browser runs on a
    // blocking worker: the serial thread is free for every other command.
    table.add(deferred_command_row("korvane_microsoft_integration_desktop_connect", CommandMode::Sync,
        command_args(text("accessToken")),
        [&state, &pool, &window, &opener](std::string token, CommandResponder const& responder) {
            // A poisoned lock ends the command before anything happens, the window included.
            run_korvane_blocking(
                state, pool,
                [&window, &opener, token = std::move(token)](KorvaneService const& service) {
                    auto result = run_microsoft_desktop_connect(service, token, SignInEnvironment { opener });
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
