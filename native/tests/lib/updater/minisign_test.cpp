/*
 * Builds key and signature files with TestKey, edits some of them, and checks what the minisign
 * parser and verifier accept. The first test requires its files to parse, so the refusals it
 * expects come from verification; the second one stops at parsing.
 */
#include "lib/updater/minisign.h"
#include "lib/updater/updater_fixtures.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace korvane::updater {
namespace {

TEST(Minisign, VerifiesBothFormsAndTheTrustedComment)
{
    // `key` and `other` share id 7, so comparing ids can't tell them apart and the signature check
    // has to refuse the wrong one.
    auto key = TestKey::generate(7);
    auto other = TestKey::generate(7); // same key id, different key
    auto stranger = TestKey::generate(9);
    std::string const package = "#!/bin/sh\necho new\n";

    auto public_text = [](TestKey const& k) {
        auto bytes = *decode_base64(k.config_text());
        return *parse_minisign_public_key(std::string(bytes.begin(), bytes.end()));
    };
    auto tamper_comment = [&](bool prehashed) {
        auto text = key.signature_file(package, prehashed);
        // The leading newline keeps the search off the "untrusted comment: " line at the top. The
        // match is 18 characters long, so `at` is where the comment's text starts; replacing nine
        // characters turns "timestamp:1" into "timestamp:9:1" while both signatures stay as they
        // were.
        auto at = text.find("\ntrusted comment: ") + 18;
        return text.replace(at, 9, "timestamp:9");
    };

    struct Case {
        char const* name;
        std::string signature_file;
        std::string message;
        MinisignPublicKey verifier;
        bool valid;
    };
    for (auto const& c :
        std::vector<Case> {
            { "legacy", key.signature_file(package, false), package, public_text(key), true },
            { "prehashed", key.signature_file(package, true), package, public_text(key), true },
            { "legacy over changed bytes", key.signature_file(package, false), package + "x", public_text(key), false },
            { "prehashed over changed bytes", key.signature_file(package, true), "#", public_text(key), false },
            { "legacy with edited trusted comment", tamper_comment(false), package, public_text(key), false },
            { "prehashed with edited trusted comment", tamper_comment(true), package, public_text(key), false },
            { "same key id, other key", key.signature_file(package, true), package, public_text(other), false },
            { "other key id", key.signature_file(package, true), package, public_text(stranger), false },
        }) {
        auto signature = parse_minisign_signature(c.signature_file);
        ASSERT_TRUE(signature.has_value()) << c.name;
        EXPECT_EQ(verify_minisign(c.verifier, *signature, bytes_of(c.message)).has_value(), c.valid) << c.name;
    }
}

TEST(Minisign, RejectsMalformedFiles)
{
    auto key = TestKey::generate(3);
    auto good = key.signature_file("data", true);
    // Lines count from 0: untrusted comment, signature, trusted comment, global signature. The
    // loop relies on `good` ending in a newline; otherwise `find` gives npos and `start` wraps
    // back to 0.
    auto lines_without = [&](std::size_t drop) {
        std::string text;
        std::size_t index = 0, start = 0;
        while (start < good.size()) {
            auto end = good.find('\n', start);
            if (index++ != drop)
                text += good.substr(start, end - start + 1);
            start = end + 1;
        }
        return text;
    };
    // Changes "ED" to "Ex" inside the decoded signature line and leaves its length alone, so the
    // algorithm is what gets refused.
    auto with_algorithm = [&](char second) {
        auto text = good;
        auto line_start = text.find('\n') + 1;
        auto line_end = text.find('\n', line_start);
        auto bytes = *decode_base64(text.substr(line_start, line_end - line_start));
        bytes[1] = static_cast<std::uint8_t>(second);
        return text.replace(line_start, line_end - line_start, encode_base64(bytes));
    };
    for (auto const& text : { std::string(), lines_without(0), lines_without(2), lines_without(3), with_algorithm('x'),
             std::string("untrusted comment: x\nnot base64!\ntrusted comment: t\nAAAA\n") })
        EXPECT_FALSE(parse_minisign_signature(text).has_value()) << text;

    EXPECT_FALSE(parse_minisign_public_key("untrusted comment: x\n").has_value());
    // The length is right for a key line (2 letters, 8 bytes of id, 32 of key), but the letters
    // read "EE", not "Ed".
    EXPECT_FALSE(
        parse_minisign_public_key("comment: x\n" + encode_base64(std::vector<std::uint8_t>(42, 'E'))).has_value());
    EXPECT_TRUE(parse_minisign_signature(good).has_value());
}

} // namespace
} // namespace korvane::updater
