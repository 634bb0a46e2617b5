/*
 * Parses, prints and orders semantic versions. parse() cuts the text from the back, first the
 * build part, then the pre-release, and splits what is left into three numbers; a fault in any
 * part gives nullopt. The comparison relies on a rule that parsing enforces, that numeric
 * identifiers carry no leading zeros. Equality in the header is defined through that comparison,
 * so versions differing only in build compare equal.
 */
#include "lib/updater/semantic_version.h"

#include <algorithm>
#include <charconv>

namespace korvane::updater {

namespace {

bool is_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// A numeric part: digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text)
{
    if (!is_digits(text) || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports a value beyond 64 bits as an error, so 18446744073709551616 is refused
    // instead of wrapping to 0.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Keeps empty parts, so "1..2" gives "1", "" and "2", and empty text gives one empty part. The
// callers' checks then refuse them.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::strong_ordering compare_identifiers(const std::string& a, const std::string& b)
{
    bool a_numeric = is_digits(a);
    bool b_numeric = is_digits(b);
    if (a_numeric && b_numeric) {
        // Numeric identifiers have no leading zeros, so length orders them first.
        if (a.size() != b.size())
            return a.size() <=> b.size();
        // At equal length, character order is numeric order: "10" against "11" is settled here,
        // "9" against "10" by length above.
        return a.compare(b) <=> 0;
    }
    // A numeric identifier ranks below one that is not, so alpha.1 comes before alpha.beta.
    if (a_numeric != b_numeric)
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text)
{
    SemanticVersion version;
    // The build is cut off first because it may contain a dash: in "1.2.3+a-b" the dash must not
    // start a pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        auto build = text.substr(plus + 1);
        for (auto part : split(build, '.')) {
            if (!is_identifier(part))
                return std::nullopt;
        }
        version.build = std::string(build);
        text = text.substr(0, plus);
    }
    // Only the first dash separates, so "1.0.0-rc-1" has the single identifier "rc-1".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto part : split(text.substr(dash + 1), '.')) {
            // Leading zeros matter only in all-digit identifiers: "01" is refused, while "0" and
            // "01a" pass.
            if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part.front() == '0'))
                return std::nullopt;
            version.prerelease.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3)
        return std::nullopt;
    auto major = parse_number(core[0]);
    auto minor = parse_number(core[1]);
    auto patch = parse_number(core[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::string SemanticVersion::to_string() const
{
    auto text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < prerelease.size(); ++i)
        text += (i == 0 ? "-" : ".") + prerelease[i];
    if (!build.empty())
        text += "+" + build;
    return text;
}

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b)
{
    if (auto order = a.major <=> b.major; order != 0)
        return order;
    if (auto order = a.minor <=> b.minor; order != 0)
        return order;
    if (auto order = a.patch <=> b.patch; order != 0)
        return order;
    // A release ranks above every pre-release of the same core version.
    if (a.prerelease.empty() != b.prerelease.empty())
        return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    auto shared = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < shared; ++i) {
        if (auto order = compare_identifiers(a.prerelease[i], b.prerelease[i]); order != 0)
            return order;
    }
    // When the shared identifiers are equal, the longer list ranks higher: 1.0.0-alpha comes
    // before 1.0.0-alpha.1. Two releases both have empty lists and compare equal.
    return a.prerelease.size() <=> b.prerelease.size();
}

} // namespace korvane::updater
