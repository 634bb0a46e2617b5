#pragma once

namespace korvane {

struct AppState;
class WorkerPool;
class CommandTable;
class Opener;
class WindowHost;

// The desktop connects through the system browser. The MCP one runs on the
// task pool and waits for the browser on a blocking worker; the Microsoft one
// is synchronous for the page but waits on a blocking worker too, so the
// serial command thread goes on with other calls; the Google one opens the
// server's page and returns. Microsoft and Google bring the main window back
// to the front when they end. Each copies the service under the lock and releases it
// before anything else, so no wait for the browser holds it.
void register_desktop_connect_commands(
    CommandTable& table, AppState& state, WorkerPool& pool, WindowHost& window, Opener& opener);

} // namespace korvane
