/*
 * Checks how a PKCE verifier and its S256 challenge are made: random bytes become unpadded
 * URL-safe base64, and the challenge is a digest of that text in the same alphabet. A RandomSource
 * pairs a function that fills a buffer with one that supplies a seed, so the tests can replace the
 * kernel's bytes, or make them fail and follow the fallback that hashes the seed text. The fixed
 * seed makes that fallback repeatable.
 */
#include "lib/oauth/pkce.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korvane {
namespace {

bool url_safe(std::string const& text)
{
    return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_")
        == std::string::npos;
}

std::vector<unsigned char> bytes_of(std::string_view text)
{
    return { text.begin(), text.end() };
}

TEST(Pkce, ChallengeOfTheRfc7636Example)
{
    // RFC 7636, appendix B.
    EXPECT_EQ(pkce_s256_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
        "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_EQ(pkce_method, "S256");
}

TEST(Pkce, Base64UrlWithoutPadding)
{
    struct Case {
        std::vector<unsigned char> bytes;
        char const* text;
    };
    // Without padding, a last group of one byte gives two characters and one of two bytes gives
    // three. The bytes fb ff bf split into the six-bit values 62, 63, 62, 63, which are written
    // "-_-_".
    std::vector<Case> const cases {
        { {}, "" },
        { bytes_of("f"), "Zg" },
        { bytes_of("fo"), "Zm8" },
        { bytes_of("foo"), "Zm9v" },
        { bytes_of("foob"), "Zm9vYg" },
        // The two characters where URL-safe differs from standard base64.
        { { 0xfb, 0xff, 0xbf }, "-_-_" },
        // RFC 7636 appendix B: the example's 32 octets.
        { { 116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186, 22, 212, 37, 77, 105, 214, 191,
              240, 91, 88, 5, 88, 83, 132, 141, 121 },
            "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(base64url_unpadded(c.bytes), c.text) << c.text;
}

TEST(Pkce, VerifierIs96UrlSafeCharactersAndFreshEachTime)
{
    auto first = generate_pkce_verifier();
    auto second = generate_pkce_verifier();
    // 72 bytes at four characters for every three give 96, with no partial group.
    EXPECT_EQ(first.size(), 96u);
    EXPECT_TRUE(url_safe(first)) << first;
    EXPECT_NE(first, second);
    // A SHA-256 digest has 32 bytes: ten full groups give 40 characters and the last two bytes
    // give three more.
    EXPECT_EQ(pkce_s256_challenge(first).size(), 43u);
}

// The seed of the fallback below, at 2025-12-06T05:46:40.123456789Z.
PkceSeed const known_seed { 4242, "oauth-worker",
    std::chrono::system_clock::time_point(std::chrono::nanoseconds(1765000000123456789)) };

TEST(Pkce, VerifierEncodesTheKernelsBytesAndAsksNoSeed)
{
    int seeds = 0;
    // The first function reports how many bytes it wrote, and a full count means the seed is not
    // needed. The counter in the second one proves that it was not called.
    RandomSource source { [](std::span<std::uint8_t> out) {
                             for (std::size_t i = 0; i < out.size(); ++i)
                                 out[i] = static_cast<std::uint8_t>(i * 7);
                             return static_cast<std::int64_t>(out.size());
                         },
        [&] {
            ++seeds;
            return known_seed;
        } };
    // The values wrap at 256, so index 37 gives 259 - 256 = 3. Both loops must use the same
    // formula.
    std::vector<unsigned char> expected(72);
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<unsigned char>(i * 7);
    EXPECT_EQ(generate_pkce_verifier(source), base64url_unpadded(expected));
    EXPECT_EQ(seeds, 0);
}

TEST(Pkce, AnUnreadableKernelSourceFallsBackToTheSeedsDigests)
{
    // A negative errno value stands for a failed read. The digest pieces add up to 32 + 32 + 8 =
    // 72 bytes, so the verifier has the same 96 characters as one made from kernel bytes.
    RandomSource source { [](std::span<std::uint8_t>) -> std::int64_t { return -ENOSYS; }, [] { return known_seed; } };
    // SHA-256 chained from "4242:oauth-worker:1765000000123456789": d2, d3, the first 8 bytes of d4.
    EXPECT_EQ(generate_pkce_verifier(source),
        "iL7ZU9mdvC4vePSGm2qLuKWDqBWF16j3LV60EX9U0m9NDS58-uY9f7bWJp0axbxHzdlXNkTv5P7A7Mw6oHB3Q1Hld7eLSTZl");
}

TEST(Pkce, SeedText)
{
    using std::chrono::system_clock;
    struct Case {
        PkceSeed seed;
        char const* text;
    };
    // The time is in nanoseconds since the epoch, so one second reads 1000000000. An empty thread
    // name becomes "unnamed", and a time before the epoch becomes 0.
    Case const cases[] = {
        { known_seed, "4242:oauth-worker:1765000000123456789" },
        { { 7, "", system_clock::time_point(std::chrono::seconds(1)) }, "7:unnamed:1000000000" },
        { { 7, "main", system_clock::time_point(std::chrono::seconds(-1)) }, "7:main:0" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(pkce_seed_text(c.seed), c.text);
}

TEST(Pkce, TheCurrentSeedNamesThisProcessAndThread)
{
    // Linux allows 15 characters in a thread name and refuses longer ones; this one has 14.
    std::string const name = "pkce-seed-test";
    std::string seen;
    // A thread of its own keeps the test runner's name unchanged, and the join makes the write to
    // seen complete before it is read.
    std::thread([&] {
        pthread_setname_np(pthread_self(), name.c_str());
        seen = current_pkce_seed().thread_name;
    }).join();
    EXPECT_EQ(seen, name);
    EXPECT_EQ(current_pkce_seed().process_id, static_cast<std::int64_t>(getpid()));
}

} // namespace
} // namespace korvane
