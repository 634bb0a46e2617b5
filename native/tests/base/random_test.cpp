#include "base/random.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace korvane {
namespace {

// A kernel source that answers each read with the next scripted result: a
// count of bytes it writes (the next bytes 0, 1, 2, … of one running
// sequence), or a negated errno. Reads past the script fail.
struct ScriptedSource {
    std::deque<std::int64_t> answers;
    std::uint8_t next { 0 };
    int reads { 0 };

    std::int64_t operator()(std::span<std::uint8_t> out)
    {
        ++reads;
        if (answers.empty())
            return -EIO;
        auto answer = answers.front();
        answers.pop_front();
        for (std::int64_t i = 0; i < answer && static_cast<std::size_t>(i) < out.size(); ++i)
            out[i] = next++;
        return answer;
    }
};

TEST(KernelRandom, FillsWholeOrFailsWithNothingKept)
{
    struct Case {
        char const* name;
        std::size_t size;
        std::vector<std::int64_t> answers;
        std::optional<std::string> hex;
        int reads;
    };
    Case const cases[] = {
        { "one read", 4, { 4 }, "00010203", 1 },
        { "short reads go on", 4, { 1, 2, 1 }, "00010203", 3 },
        { "an interrupted read is asked again", 4, { -EINTR, 4 }, "00010203", 2 },
        { "nothing asked, nothing read", 0, {}, "", 0 },
        { "no getrandom", 4, { -ENOSYS }, std::nullopt, 1 },
        { "pool not ready", 4, { -EAGAIN }, std::nullopt, 1 },
        { "a failure after a short read", 4, { 2, -EFAULT }, std::nullopt, 2 },
        { "no bytes read", 4, { 0 }, std::nullopt, 1 },
        { "more bytes than asked", 4, { 2, 3 }, std::nullopt, 2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSource script { { c.answers.begin(), c.answers.end() } };
        EXPECT_EQ(random_hex(c.size, std::ref(script)), c.hex);
        EXPECT_EQ(script.reads, c.reads);
    }
}

TEST(KernelRandom, AFailedFillLeavesNoPartOfTheBytes)
{
    ScriptedSource script { { 3, -EIO } };
    std::vector<std::uint8_t> bytes(8, 0xff);
    EXPECT_FALSE(fill_random(bytes, std::ref(script)));
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(8, 0));
}

TEST(KernelRandom, TheKernelsSourceGivesFreshBytes)
{
    auto first = random_hex(16);
    auto second = random_hex(16);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 32u);
    EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos) << *first;
    EXPECT_NE(*first, *second);
}

} // namespace
} // namespace korvane
