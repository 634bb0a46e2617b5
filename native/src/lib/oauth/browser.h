#pragma once

// Opening a sign-in page in the system browser: a fixed list of launchers
// tried in order until one succeeds.

#include "korvane/error.h"
#include "platform/opener.h"
#include "platform/result.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

// One variable set for a launched program, beside the inherited environment.
using LaunchVariable = std::pair<std::string, std::string>;

// Runs `program` (looked up on PATH) with `arguments`, its output and errors
// discarded, its input inherited, and waits for it. True when it exited with
// status 0; otherwise one text on what went wrong is added to `attempts`.
// No shell is involved: each argument reaches the program as it is.
bool try_launch_command(std::string const& program, std::vector<std::string> const& arguments,
    std::vector<std::string>& attempts, std::vector<LaunchVariable> const& variables = {});

// Opens `url` for the sign-in of `provider_name`: "open", the system's
// opener, "wslview", "xdg-open", "gio open", "explorer.exe", PowerShell's
// Start-Process, in this order, stopping at the first that succeeds. Only
// http and https addresses are opened, as opener_link writes them (without
// user name and password).
Result<void, KorvaneError> open_browser(std::string_view provider_name, std::string_view url, Opener& opener);

} // namespace korvane
