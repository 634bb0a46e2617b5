// The byte arrays a large call sends ahead of itself: the bounds on what is
// held, pieces taken only in order, and each staging used once.
#include "lib/bridge/staged_parts.h"

#include "lib/bridge/call_limits.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvane::bridge {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Parts = std::optional<std::vector<Bytes>>;

// Each case starts with an empty StagedParts, opens the earlier stagings, and checks only the
// answer to the last open. TooLarge means the call could not fit even alone, Full that the room or
// the count is used up by others.
TEST(StagedParts, OpensWithinTheBoundsOnWhatIsHeld)
{
    using Opened = StagedParts::Opened;
    struct Case {
        char const* name;
        std::vector<std::vector<std::size_t>> earlier;
        std::vector<std::size_t> lengths;
        Opened expected;
    };
    auto const full_call = max_call_bytes;
    // 10 plus size_t(-5) wraps to 5, which would pass as a small call if only the sum were
    // compared with the bound. Four full calls fit at once, so a single further byte is Full.
    // Stagings of length 0 hold no bytes, so the last case reaches Full through the count alone.
    for (auto const& [name, earlier, lengths, expected] : std::vector<Case> {
             { "a call's largest arrays", {}, { full_call - 10, 10 }, Opened::Yes },
             { "one byte more than a call carries", {}, { full_call - 10, 11 }, Opened::TooLarge },
             { "lengths whose sum wraps around", {}, { 10, std::size_t(-5) }, Opened::TooLarge },
             { "the fourth largest call at once", { { full_call }, { full_call }, { full_call } }, { full_call },
                 Opened::Yes },
             { "a fifth", { { full_call }, { full_call }, { full_call }, { full_call } }, { 1 }, Opened::Full },
             { "one staging more than the count",
                 std::vector<std::vector<std::size_t>>(StagedParts::max_stagings, { 0 }), { 0 }, Opened::Full },
         }) {
        StagedParts staged;
        // An earlier open that failed would leave room the case does not expect, so the test stops
        // there.
        for (std::size_t i = 0; i < earlier.size(); ++i)
            ASSERT_EQ(staged.open("earlier " + std::to_string(i), earlier[i]), Opened::Yes) << name;
        EXPECT_EQ(staged.open("this", lengths), expected) << name;
    }
}

TEST(StagedParts, GivesTheArraysOnlyWhenEveryPieceCameInOrder)
{
    // The offset counts from the start of the call's arrays laid end to end, not from the start of
    // one array.
    struct Piece {
        std::size_t offset;
        Bytes bytes;
        bool taken;
    };
    struct Case {
        char const* name;
        std::vector<std::size_t> lengths;
        std::vector<Piece> pieces;
        Parts expected;
    };
    // With lengths 3, 0, 2 the piece at offset 2 gives its first byte to the first array, passes
    // the empty one and leaves 4 and 5 for the third. After a repeated piece is refused, even the
    // right one at offset 2 is refused, because the refusal ended the staging.
    for (auto const& [name, lengths, pieces, expected] : std::vector<Case> {
             { "one array in two pieces", { 4 }, { { 0, { 1, 2 }, true }, { 2, { 3, 4 }, true } },
                 std::vector<Bytes> { { 1, 2, 3, 4 } } },
             { "a piece running into the next array", { 3, 0, 2 }, { { 0, { 1, 2 }, true }, { 2, { 3, 4, 5 }, true } },
                 std::vector<Bytes> { { 1, 2, 3 }, {}, { 4, 5 } } },
             { "arrays with no bytes", { 0, 0 }, {}, std::vector<Bytes> { {}, {} } },
             { "a piece missing", { 4 }, { { 0, { 1, 2 }, true } }, std::nullopt },
             { "a piece skipped", { 4 }, { { 2, { 3, 4 }, false } }, std::nullopt },
             { "a piece sent twice", { 4 }, { { 0, { 1, 2 }, true }, { 0, { 1, 2 }, false }, { 2, { 3, 4 }, false } },
                 std::nullopt },
             { "a piece past the stated lengths", { 2 }, { { 0, { 1, 2, 3 }, false } }, std::nullopt },
         }) {
        StagedParts staged;
        ASSERT_EQ(staged.open("call", lengths), StagedParts::Opened::Yes) << name;
        for (auto const& piece : pieces)
            EXPECT_EQ(staged.append("call", piece.offset, piece.bytes), piece.taken) << name << " at " << piece.offset;
        EXPECT_EQ(staged.take("call", lengths), expected) << name;
        // Nothing stays held after a take, whether it gave the arrays or not.
        EXPECT_EQ(staged.held_bytes(), 0u) << name;
    }
}

TEST(StagedParts, TakesAStagingOnceAndOnlyForTheLengthsItWasOpenedWith)
{
    StagedParts staged;
    ASSERT_EQ(staged.open("call", { 2 }), StagedParts::Opened::Yes);
    // The lengths 1 and 1 below add up to the same 2 bytes, so the lengths themselves are
    // compared, not just their sum.
    ASSERT_TRUE(staged.append("call", 0, Bytes { 7, 8 }));
    // Other lengths than stated: refused, and the staging is spent with it.
    EXPECT_EQ(staged.take("call", { 1, 1 }), std::nullopt);
    EXPECT_EQ(staged.take("call", { 2 }), std::nullopt);

    ASSERT_EQ(staged.open("again", { 2 }), StagedParts::Opened::Yes);
    ASSERT_TRUE(staged.append("again", 0, Bytes { 7, 8 }));
    EXPECT_EQ(staged.take("again", { 2 }), (std::vector<Bytes> { { 7, 8 } }));
    EXPECT_EQ(staged.take("again", { 2 }), std::nullopt);
    EXPECT_FALSE(staged.append("again", 2, Bytes { 9 }));
    // An unknown id gives no value, not an empty list, even though no lengths are asked for.
    EXPECT_EQ(staged.take("never opened", {}), std::nullopt);
}

TEST(StagedParts, GivesBackItsRoomWhenAStagingEnds)
{
    StagedParts staged;
    // Room is taken by the stated lengths when a staging opens: no piece has arrived when the
    // fifth one is refused.
    auto fill = [&](std::string const& id) { return staged.open(id, { max_call_bytes }); };
    for (auto id : { "a", "b", "c", "d" })
        ASSERT_EQ(fill(id), StagedParts::Opened::Yes);
    ASSERT_EQ(fill("e"), StagedParts::Opened::Full);
    // A refused piece, a take and a clear each give room back.
    EXPECT_FALSE(staged.append("a", 5, Bytes { 1 }));
    // Offset 5 came where 0 was due, which ended "a" and freed a full call's room.
    EXPECT_EQ(fill("e"), StagedParts::Opened::Yes);
    // No byte of "b" arrived, so the take fails, yet it still ends the staging.
    EXPECT_EQ(staged.take("b", { max_call_bytes }), std::nullopt);
    EXPECT_EQ(fill("f"), StagedParts::Opened::Yes);
    staged.clear();
    EXPECT_EQ(staged.held_bytes(), 0u);
    EXPECT_FALSE(staged.append("c", 0, Bytes { 1 }));
    for (auto id : { "g", "h", "i", "j" })
        EXPECT_EQ(fill(id), StagedParts::Opened::Yes);
    EXPECT_EQ(staged.held_bytes(), 4 * max_call_bytes);
}

} // namespace
} // namespace korvane::bridge
