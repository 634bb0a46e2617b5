#include "lib/oauth/pkce.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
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
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 96u);
    EXPECT_TRUE(url_safe(*first)) << *first;
    EXPECT_NE(*first, *second);
    EXPECT_EQ(pkce_s256_challenge(*first).size(), 43u);
}

TEST(Pkce, VerifierEncodesTheDevicesFirst72Bytes)
{
    auto dir = testing::make_temp_dir("pkce");
    auto device = dir / "random";
    std::string content(100, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    std::ofstream(device, std::ios::binary) << content;

    RandomSource source { device.string(), [](std::span<unsigned char>) { return false; } };
    auto verifier = generate_pkce_verifier(source);
    ASSERT_TRUE(verifier);
    std::vector<unsigned char> first(content.begin(), content.begin() + 72);
    EXPECT_EQ(*verifier, base64url_unpadded(first));
}

TEST(Pkce, UnreadableDeviceFallsBackToTheSecondSource)
{
    auto dir = testing::make_temp_dir("pkce");
    auto short_file = dir / "short";
    std::ofstream(short_file, std::ios::binary) << std::string(71, 'x');

    // Missing, a folder (a read error), empty, one byte short.
    for (std::string device :
        { (dir / "missing").string(), dir.string(), std::string("/dev/null"), short_file.string() }) {
        int fallbacks = 0;
        RandomSource source { device, [&](std::span<unsigned char> out) {
                                 ++fallbacks;
                                 return openssl_random_bytes(out);
                             } };
        auto verifier = generate_pkce_verifier(source);
        ASSERT_TRUE(verifier) << device;
        EXPECT_EQ(verifier->size(), 96u) << device;
        EXPECT_TRUE(url_safe(*verifier)) << device;
        EXPECT_EQ(fallbacks, 1) << device;
    }
}

TEST(Pkce, NoSecureSourceFailsTheSignIn)
{
    RandomSource source { "/nonexistent/random", [](std::span<unsigned char>) { return false; } };
    auto verifier = generate_pkce_verifier(source);
    ASSERT_FALSE(verifier);
    EXPECT_EQ(verifier.error(),
        KorvaneError::backend(
            "Failed to generate a PKCE code verifier: the system's secure random source could not be read"));
}

} // namespace
} // namespace korvane
