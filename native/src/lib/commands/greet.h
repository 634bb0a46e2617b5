#pragma once

#include <string>
#include <string_view>

namespace korvane {

class CommandTable;

// "Hello, {name}! You've been greeted from the native side."
std::string greeting(std::string_view name);

// `greet`.
void register_greet_command(CommandTable& table);

} // namespace korvane
