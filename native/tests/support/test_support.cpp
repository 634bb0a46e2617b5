#include "support/test_support.h"

#include <cstdlib>
#include <random>

namespace korvane::testing {

std::filesystem::path make_temp_dir(std::string const& label)
{
    char const* base = std::getenv("KORVANE_TEST_TMP");
    std::filesystem::path root = base ? base : std::filesystem::temp_directory_path();
    std::random_device random;
    auto dir = root / (label + "-" + std::to_string(random()));
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace korvane::testing
