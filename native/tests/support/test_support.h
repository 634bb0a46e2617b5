#pragma once

#include <filesystem>
#include <string>

namespace korvane::testing {

// A fresh folder under the build's test-tmp folder.
std::filesystem::path make_temp_dir(std::string const& label);

} // namespace korvane::testing
