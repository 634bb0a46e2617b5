#include "base/random.h"

#include <algorithm>
#include <cerrno>
#include <sys/random.h>
#include <vector>

namespace korvane {

std::int64_t read_kernel_random(std::span<std::uint8_t> out)
{
    ssize_t const read = ::getrandom(out.data(), out.size(), 0);
    return read < 0 ? -errno : read;
}

bool fill_random(std::span<std::uint8_t> out, RandomRead const& read)
{
    std::size_t filled = 0;
    while (filled < out.size()) {
        std::int64_t const got = read(out.subspan(filled));
        if (got == -EINTR)
            continue;
        // Nothing read for a buffer not yet full is as much a failure as an
        // error: the same read would be asked again for ever.
        if (got <= 0 || static_cast<std::uint64_t>(got) > out.size() - filled) {
            std::fill(out.begin(), out.end(), std::uint8_t { 0 });
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<std::string> random_hex(std::size_t size, RandomRead const& read)
{
    std::vector<std::uint8_t> bytes(size);
    if (!fill_random(bytes, read))
        return std::nullopt;
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (auto byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    std::fill(bytes.begin(), bytes.end(), std::uint8_t { 0 });
    return text;
}

} // namespace korvane
