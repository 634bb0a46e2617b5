#pragma once

#include "lib/updater/app_restarter.h"
#include "lib/updater/updater.h"
#include "platform/opener.h"
#include "platform/window_host.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvane {

class CommandTable;

// The shell commands ("plugin:<module>|<command>") that the page of window
// "main" may call, without the prefix. Each one is a row of the command
// table; a plugin name without a row is refused by the table.
std::span<std::string_view const> permitted_shell_commands();

// Whether the page of window "main" may call this shell command.
bool shell_command_permitted(std::string_view name);

// A link the opener may hand to the system: its URL as the URL parser writes
// it, which is what is opened, so that what was checked is what the system
// reads; and whether it is a web address.
struct OpenerLink {
    enum class Kind { Web, MailOrPhone };
    std::string url;
    Kind kind;
};

// The one rule for every link that leaves the program, by the parser's
// lower-cased scheme: http and https, mailto and tel. Nothing for another
// scheme or for what is no URL. A web address goes without its user name and
// password: credentials in a link are not the program's to hand on.
std::optional<OpenerLink> opener_link(std::string_view address);

// "The system could not open {url}": an allowed link that no program took,
// named by the url it was handed on as (OpenerLink::url), never as given.
std::string open_url_failure(std::string_view url);

struct ShellCommandContext {
    WindowHost& window;
    Opener& opener;
    updater::Updater& updater;
    updater::AppRestarter& restarter;
};

// A row for every permitted shell command. They run on the task pool: they
// may wait on the window or the network, never on the main thread. The
// permitted commands this platform does not build answer
// "{name} is not supported on this platform".
void register_shell_commands(CommandTable& table, ShellCommandContext context);

} // namespace korvane
