// Large answers kept for the page to take: each once, within bounds.
#include "lib/bridge/held_answers.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane::bridge {
namespace {

TEST(HeldAnswers, GivesAnAnswerOnceToItsId)
{
    HeldAnswers held;
    std::string answer = R"({"ok":true,"value":"kept"})";
    ASSERT_TRUE(held.hold("a", answer));
    // Asking for an unknown id must leave the held answer where it is, as the next take shows.
    EXPECT_EQ(held.take("b"), std::nullopt);
    EXPECT_EQ(held.take("a"), R"({"ok":true,"value":"kept"})");
    EXPECT_EQ(held.take("a"), std::nullopt);
}

TEST(HeldAnswers, KeepsNothingOverItsBoundsAndLeavesTheAnswerToTheCaller)
{
    struct Case {
        char const* name;
        std::size_t earlier;
        std::size_t earlier_size;
        std::size_t size;
        bool kept;
    };
    // Handed to the constructor as the limit on bytes held. The limit itself still fits: with 990
    // bytes held, 10 more make 1000 and are kept, while 11 more make 1001 and are refused. The
    // last case fills up the number of answers instead.
    constexpr std::size_t most = 1000;
    for (auto const& [name, earlier, earlier_size, size, kept] : std::vector<Case> {
             { "the largest", 0, 0, most, true },
             { "one byte too many", 1, most - 10, 11, false },
             { "the room left", 1, most - 10, 10, true },
             { "one answer too many", HeldAnswers::max_answers, 1, 1, false },
         }) {
        HeldAnswers held(most);
        for (std::size_t i = 0; i < earlier; ++i) {
            std::string answer(earlier_size, 'e');
            ASSERT_TRUE(held.hold("earlier " + std::to_string(i), answer)) << name;
        }
        std::string answer(size, 'x');
        // hold takes the string by reference and empties it when it keeps the answer, so the
        // caller can tell from either sign who has it now.
        EXPECT_EQ(held.hold("this", answer), kept) << name;
        // Not kept, the answer stays with the caller to send as it is.
        EXPECT_EQ(answer.size(), kept ? 0 : size) << name;
    }
}

TEST(HeldAnswers, GivesBackItsRoomWhenAnAnswerIsTakenOrAllAreForgotten)
{
    HeldAnswers held(1000);
    // Each answer is as large as the whole limit, so a second one fits only after the first has
    // given back its room.
    auto fill = [&](std::string id) {
        std::string answer(1000, 'x');
        return held.hold(std::move(id), answer);
    };
    ASSERT_TRUE(fill("a"));
    EXPECT_FALSE(fill("b"));
    ASSERT_TRUE(held.take("a"));
    ASSERT_TRUE(fill("b"));
    // Has to free the room as well as forget the answer; otherwise the last fill would fail.
    held.clear();
    EXPECT_EQ(held.take("b"), std::nullopt);
    EXPECT_TRUE(fill("c"));
}

} // namespace
} // namespace korvane::bridge
