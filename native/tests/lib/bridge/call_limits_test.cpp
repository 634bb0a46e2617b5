// The rules by which the shell takes or refuses a large call from its stated
// lengths, before reading its body.
#include "lib/bridge/call_limits.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvane::bridge {
namespace {

using Lengths = std::optional<std::vector<std::size_t>>;

TEST(BridgeCallLengths, ReadFromThePartsHeader)
{
    struct Case {
        std::string header;
        Lengths lengths;
    };
    for (auto const& [header, lengths] : std::vector<Case> {
             { "12", std::vector<std::size_t> { 12 } },
             { "40,0,3145728", std::vector<std::size_t> { 40, 0, 3145728 } },
             { "", std::nullopt },
             { "12,", std::nullopt },
             { ",12", std::nullopt },
             { "1 2", std::nullopt },
             { "-1", std::nullopt },
             { "0x10", std::nullopt },
             { "99999999999999999999999", std::nullopt },
         })
        EXPECT_EQ(call_part_lengths(header), lengths) << header;
}

TEST(BridgeCallLengths, RefuseACallOverTheLimitOrUnlikeItsBody)
{
    constexpr std::size_t limit = max_call_bytes;
    struct Case {
        std::vector<std::size_t> lengths;
        std::int64_t body;
        CallSize expected;
        PartsIn parts { PartsIn::Body };
    };
    for (auto const& [lengths, body, expected, parts] : std::vector<Case> {
             { { 100, 20 }, 120, CallSize::Fits },
             { { 100, 20 }, -1, CallSize::Fits },
             { { 100, limit - 100 }, -1, CallSize::Fits },
             { { 100, limit - 99 }, -1, CallSize::TooLarge },
             // 100 MB stated: refused whatever the body says.
             { { 100, 100'000'000 }, 120, CallSize::TooLarge },
             // Lengths whose sum wraps around are no smaller.
             { { 10, std::size_t(-5) }, 5, CallSize::TooLarge },
             { { 100 }, static_cast<std::int64_t>(limit) + 1, CallSize::TooLarge },
             { { 100, 20 }, 119, CallSize::Mismatched },
             { { 100, 20 }, 121, CallSize::Mismatched },
             // Arrays sent ahead leave the text alone in the body, and count against the limit all the same.
             { { 100, 20 }, 100, CallSize::Fits, PartsIn::Staging },
             { { 100, 20 }, 120, CallSize::Mismatched, PartsIn::Staging },
             { { 100, limit - 99 }, 100, CallSize::TooLarge, PartsIn::Staging },
         })
        EXPECT_EQ(check_call_size(lengths, body, parts), expected) << lengths.size() << " parts, body " << body;
}

TEST(BridgeCallLengths, NameTheLimitInTheRefusal)
{
    EXPECT_EQ(call_too_large_failure("korvane_chat_attachment_upload"),
        "The arguments of korvane_chat_attachment_upload are larger than the 64 MiB the desktop program accepts.");
}

} // namespace
} // namespace korvane::bridge
