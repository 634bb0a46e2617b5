#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvane {

// Where a run of bytes that need no escaping in a JSON string (printable
// ASCII other than '"' and '\\') starting at `at` ends, or up to seven bytes
// before that end: the run is checked eight bytes at a time, and the caller
// looks at the bytes from the returned offset one by one. A megabyte of plain
// text is crossed at memory speed.
inline std::size_t json_plain_run_end(unsigned char const* data, std::size_t at, std::size_t size)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    auto has_zero = [](std::uint64_t w) { return (w - ones) & ~w & highs; };
    while (at + 8 <= size) {
        std::uint64_t w;
        std::memcpy(&w, data + at, 8);
        // A byte >= 0x80, < 0x20, '"' or '\\' ends the word-wise scan.
        if ((w & highs) | has_zero(w & ~(ones * 0x1F) & ~highs) | has_zero(w ^ (ones * '"'))
            | has_zero(w ^ (ones * '\\')))
            break;
        at += 8;
    }
    return at;
}

} // namespace korvane
