#pragma once

#include <cstring>
#include <string>

namespace korvane {

// The system's text for an errno value, as file-system failures are reported
// to the page: "Permission denied (os error 13)".
inline std::string os_error_text(int error)
{
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

} // namespace korvane
