#include "lib/commands/greet.h"

#include "lib/command_table.h"

namespace korvane {

std::string greeting(std::string_view name)
{
    // The name goes in unchanged: no trimming, no escaping.
    std::string out = "Hello, ";
    out += name;
    out += "! You've been greeted from the native side.";
    return out;
}

void register_greet_command(CommandTable& table)
{
    table.add(command_row(
        "greet", CommandMode::Sync, command_args(text("name")), [](std::string name) { return greeting(name); }));
}

} // namespace korvane
