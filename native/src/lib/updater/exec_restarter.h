#pragma once

#include "lib/updater/app_restarter.h"

#include <filesystem>
#include <string>
#include <vector>

namespace korvane::updater {

// Replaces the process image with the executable at `executable` (by path, so
// that a just-installed update runs, not the replaced file still mapped) and
// the given arguments (those after the program name). The caller ends its
// own work first.
class ExecRestarter final : public AppRestarter {
public:
    ExecRestarter(std::filesystem::path executable, std::vector<std::string> arguments);

    Result<void, std::string> restart() override;

private:
    std::filesystem::path m_executable;
    std::vector<std::string> m_arguments;
};

} // namespace korvane::updater
