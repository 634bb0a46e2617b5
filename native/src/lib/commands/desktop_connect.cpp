#include "lib/commands/desktop_connect.h"

#include "base/page_events.h"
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

// What the page hears of an MCP sign-in that it was told to finish by hand.
McpConnectEnded connect_ended(std::string connection_id, Result<McpConnection, KorvaneError> outcome)
{
    McpConnectEnded ended { std::move(connection_id), std::nullopt, std::nullopt };
    if (outcome)
        ended.connection = std::move(outcome).value();
    else
        ended.error = std::move(outcome).error();
    return ended;
}

} // namespace

void register_desktop_connect_commands(
    CommandTable& table, AppState& state, WindowHost& window, Opener& opener, EventSink& events)
{
    TaskExecutor& workers = table.async_workers();

    // Without a browser the page gets the "Open this URL manually" failure at
    // once, while the listener waits on for the address opened by hand; the
    // call has had its answer then, so how the sign-in ends goes as an event.
    table.add(deferred_command_row("korvane_mcp_desktop_connect", CommandMode::Async,
        command_args(text("accessToken"), text("connectionId")),
        [&state, &opener, &events](std::string token, std::string connection_id, CommandResponder const& responder) {
            auto outcome = run_korvane_unlocked(state, [&](KorvaneService const& service) {
                return run_mcp_desktop_connect(
                    service, connection_id, token, manual_fallback_environment(opener, responder));
            });
            if (!responder.answered()) {
                responder.answer_with(std::move(outcome));
                return;
            }
            emit_event(
                events, page_events::mcp_connect_ended, connect_ended(std::move(connection_id), std::move(outcome)));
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

    // Google finishes on the server's page: nothing here waits for the browser,
    // but the authorization-URL call and the launcher run on a worker as the
    // Microsoft wait does, so a slow server holds no other command.
    table.add(deferred_command_row("korvane_google_integration_desktop_connect", CommandMode::Sync,
        command_args(text("accessToken")),
        [&state, &workers, &window, &opener](std::string token, CommandResponder const& responder) {
            run_korvane_blocking(
                state, workers,
                [&window, &opener, token = std::move(token)](KorvaneService const& service) {
                    auto result = run_google_desktop_connect(service, token, opener);
                    focus_main_window(window);
                    return result;
                },
                [responder](auto result) { responder.answer_with(std::move(result)); });
        }));
}

} // namespace korvane
