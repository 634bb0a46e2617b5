#pragma once

#include <string>

namespace korvane {

// "404 Not Found"; the bare code for a status without a standard phrase.
std::string http_status_text(long status);

} // namespace korvane
