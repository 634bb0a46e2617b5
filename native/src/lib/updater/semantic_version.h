#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::updater {

// A semantic version (MAJOR.MINOR.PATCH, optional pre-release and build parts).
// Ordering follows semantic-version precedence; build metadata takes no part in it.
struct SemanticVersion {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    std::vector<std::string> prerelease;
    std::string build;

    static std::optional<SemanticVersion> parse(std::string_view text);

    std::string to_string() const;

    friend std::strong_ordering operator<=>(const SemanticVersion&, const SemanticVersion&);
    friend bool operator==(const SemanticVersion& a, const SemanticVersion& b)
    {
        return (a <=> b) == std::strong_ordering::equal;
    }
};

} // namespace korvane::updater
