/*
 * Parses the lengths a large call states, holds them against the size limit and the body's size,
 * and words the failures for calls that cannot go on. The parsed list goes straight into the size
 * check, which takes its first entry as the text's length and so relies on the parser never giving
 * an empty list.
 */
#include "lib/bridge/call_limits.h"

#include "lib/bridge/staged_parts.h"

#include <charconv>

namespace korvane::bridge {

std::optional<std::vector<std::size_t>> call_part_lengths(std::string_view header)
{
    std::vector<std::size_t> lengths;
    for (;;) {
        auto comma = header.find(',');
        auto item = header.substr(0, comma);
        std::size_t length = 0;
        auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), length);
        // All of the item must be digits that fit a size_t: "12,5" gives 12 and 5, while "", "12,"
        // and "1 2" give nothing.
        if (item.empty() || ec != std::errc() || end != item.data() + item.size())
            return std::nullopt;
        lengths.push_back(length);
        if (comma == std::string_view::npos)
            return lengths;
        header.remove_prefix(comma + 1);
    }
}

CallSize check_call_size(std::vector<std::size_t> const& lengths, std::int64_t body_size, PartsIn parts)
{
    std::size_t total = 0;
    for (auto length : lengths) {
        // Compared with the room left, so the sum cannot wrap: after 60 MiB, a length of 5 MiB is
        // over the 4 MiB that remain.
        if (length > max_call_bytes - total)
            return CallSize::TooLarge;
        total += length;
    }
    if (body_size > static_cast<std::int64_t>(max_call_bytes))
        return CallSize::TooLarge;
    // Staged arrays still count towards the limit above, though the body holds only the text.
    std::size_t const in_body = parts == PartsIn::Body ? total : lengths.front();
    // An unknown size (-1) passes; a wrong length then shows only when the body is read.
    if (body_size >= 0 && static_cast<std::size_t>(body_size) != in_body)
        return CallSize::Mismatched;
    return CallSize::Fits;
}

std::string call_too_large_failure(std::string_view command)
{
    return "The arguments of " + std::string(command) + " are larger than the " + std::to_string(max_call_bytes >> 20)
        + " MiB the desktop program accepts.";
}

std::string staging_full_failure(std::string_view command)
{
    return "The desktop program is already taking in " + std::to_string(StagedParts::max_bytes >> 20)
        + " MiB of files; send the arguments of " + std::string(command) + " again once those are sent.";
}

std::string staging_unnamed_failure(std::string_view command)
{
    return "The desktop program could not make a random name for the arguments of " + std::string(command) + ".";
}

std::string staging_missing_failure(std::string_view command)
{
    return "The arguments of " + std::string(command) + " did not all reach the desktop program.";
}

} // namespace korvane::bridge
