#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace korvane::testing {

// A fresh folder under the build's test-tmp folder.
std::filesystem::path make_temp_dir(std::string const& label);

// PrintToString on one line: without the unescaped "As Text" copy that gtest adds to UTF-8 text.
template <typename T> std::string printed(T const& value)
{
    bool const as_text = GTEST_FLAG_GET(print_utf8);
    GTEST_FLAG_SET(print_utf8, false);
    auto text = ::testing::PrintToString(value);
    GTEST_FLAG_SET(print_utf8, as_text);
    return text;
}

} // namespace korvane::testing
