#pragma once

#include "base/record.h"
#include "korvane/error.h"
#include "korvane/records/mcp.h"

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace korvane {

struct AppState;
class CommandTable;
class EventSink;
class Opener;
class WindowHost;

// How a desktop MCP sign-in ended after its call had been answered already,
// with the address to open by hand: the connection as the exchange left it,
// or the failure.
struct McpConnectEnded {
    std::string connection_id;
    std::optional<McpConnection> connection;
    std::optional<KorvaneError> error;

    static constexpr std::string_view record_name = "McpConnectEnded";
    static constexpr auto fields = std::tuple {
        field(&McpConnectEnded::connection_id, "connectionId"),
        field(&McpConnectEnded::connection, "connection"),
        field(&McpConnectEnded::error, "error"),
    };
};

// The desktop connects through the system browser. The MCP one runs on a
// worker of the asynchronous commands and waits for the browser there; the
// Microsoft and Google ones are synchronous for the page but run on such a
// worker too, so the serial command thread goes on with other calls; the
// Google one opens the server's page and returns. Microsoft and Google bring
// the main window back to the front when they end. Each copies the service
// under the lock and releases it before anything else, so no wait for the
// browser holds it. An MCP sign-in that answered the page early sends how it
// ended to `events`.
void register_desktop_connect_commands(
    CommandTable& table, AppState& state, WindowHost& window, Opener& opener, EventSink& events);

} // namespace korvane
