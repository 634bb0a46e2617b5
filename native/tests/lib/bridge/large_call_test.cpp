// What the bridge makes of a large call's request before reading its body,
// and how it then reads the body.
#include "lib/bridge/large_call.h"

#include "lib/bridge/call_limits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

namespace korvane::bridge {
namespace {

constexpr std::string_view nonce = "n0nce";
constexpr char const* refused = R"({"ok":false,"error":"Command call refused."})";

// Builds a request that passes the checks on page, method and nonce, so the name, the lengths and
// the staging id decide the outcome.
LargeCallRequest call_of(std::optional<std::string> name, std::optional<std::string_view> parts, std::int64_t body_size,
    std::optional<std::string_view> staged = std::nullopt)
{
    return { { true, "POST", nonce }, std::move(name), parts, staged, body_size };
}

TEST(LargeCall, RefusedFromWhereItComesBeforeAnythingElse)
{
    struct Case {
        char const* name;
        SchemeCall call;
        char const* envelope;
    };
    // The wrong nonces include a prefix of the right one, one that differs in its last character
    // and one that goes on after it, so a comparison that stops early or ignores the length would
    // let one through.
    Case const cases[] = {
        { "another page", { false, "POST", nonce },
            R"({"ok":false,"error":"Commands are only available to the application page."})" },
        { "no nonce", { true, "POST", std::nullopt }, refused },
        { "an empty nonce", { true, "POST", "" }, refused },
        { "a shorter nonce", { true, "POST", "n0nc" }, refused },
        { "another nonce of the same length", { true, "POST", "n0ncf" }, refused },
        { "a longer nonce", { true, "POST", "n0nce!" }, refused },
        { "not a POST", { true, "GET", nonce }, refused },
        { "no method", { true, "", nonce }, refused },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refuse_scheme_call(c.call, nonce), c.envelope);
        // The rest of the request is in order, with 2 bytes stated and 2 in the body, so the
        // refusal can come only from the call put in below. Both functions must give the same
        // envelope.
        auto request = call_of("korvane_greet", "2", 2);
        request.call = c.call;
        auto decided = decide_large_call(request, nonce);
        ASSERT_FALSE(decided);
        EXPECT_EQ(decided.error(), c.envelope);
    }
    // No value means that the call is not refused.
    EXPECT_EQ(refuse_scheme_call({ true, "POST", nonce }, nonce), std::nullopt);
}

TEST(LargeCall, DecidedFromItsStatedLengths)
{
    // The message goes through the JSON library so that it is quoted and escaped as it is in the
    // real envelope.
    std::string const too_large = R"({"ok":false,"error":)"
        + nlohmann::json(call_too_large_failure("korvane_chat_attachment_upload")).dump() + "}";
    struct Case {
        char const* name;
        LargeCallRequest request;
        std::optional<LargeCall> taken;
        std::string envelope;
    };
    // The first length in the list is the text's and the others are the arrays'. "10,4,0" needs a
    // body of 14 bytes, and -1 stands for a body of unknown size. With a staging id the body holds
    // the text alone: "10,4,5" needs 10 bytes, and 4 and 5 move to staged_lengths. A staged body
    // of 14 for "10,4" is therefore refused.
    Case const cases[] = {
        { "text and arrays in the body", call_of("korvane_chat_attachment_upload", "10,4,0", 14),
            LargeCall { "korvane_chat_attachment_upload", { 10, 4, 0 }, std::nullopt, {} }, "" },
        { "a body of unknown size", call_of("korvane_chat_attachment_upload", "10", -1),
            LargeCall { "korvane_chat_attachment_upload", { 10 }, std::nullopt, {} }, "" },
        { "arrays sent ahead", call_of("korvane_chat_attachment_upload", "10,4,5", 10, "abc"),
            LargeCall { "korvane_chat_attachment_upload", { 10 }, "abc", { 4, 5 } }, "" },
        { "no command", call_of(std::nullopt, "10", 10), std::nullopt, refused },
        { "no parts header", call_of("korvane_chat_attachment_upload", std::nullopt, 10), std::nullopt, refused },
        { "a parts header that is no list", call_of("korvane_chat_attachment_upload", "10,x", 10), std::nullopt,
            refused },
        { "a body unlike its lengths", call_of("korvane_chat_attachment_upload", "10,4", 10), std::nullopt, refused },
        { "a staged call's body holding its arrays", call_of("korvane_chat_attachment_upload", "10,4", 14, "abc"),
            std::nullopt, refused },
        { "more than the bridge takes",
            call_of("korvane_chat_attachment_upload", "10," + std::to_string(max_call_bytes), -1), std::nullopt,
            too_large },
        { "more than the bridge takes, sent ahead",
            call_of("korvane_chat_attachment_upload", "10," + std::to_string(max_call_bytes), 10, "abc"), std::nullopt,
            too_large },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto decided = decide_large_call(c.request, nonce);
        // Stops the case on a mismatch, since the lines below read either the error or both
        // values.
        ASSERT_EQ(decided.has_value(), c.taken.has_value()) << (decided ? "" : decided.error());
        if (!decided) {
            EXPECT_EQ(decided.error(), c.envelope);
            continue;
        }
        EXPECT_EQ(decided->name, c.taken->name);
        EXPECT_EQ(decided->body_lengths, c.taken->body_lengths);
        EXPECT_EQ(decided->staging, c.taken->staging);
        EXPECT_EQ(decided->staged_lengths, c.taken->staged_lengths);
    }
}

// A body in memory that gives at most `chunk` bytes a read, or fails once `fails_at` bytes are read.
class MemoryBody final : public CallBody {
public:
    MemoryBody(std::string bytes, std::size_t fails_at = std::string::npos)
        : m_bytes(std::move(bytes))
        , m_fails_at(fails_at)
    {
    }

    std::optional<std::size_t> read(std::span<std::uint8_t> into) override
    {
        // The default limit is npos, the largest size_t, which a body in memory never reaches, so
        // such a body does not fail.
        if (m_at >= m_fails_at)
            return std::nullopt;
        // Gives what fits in the buffer, but never goes past the end or the point of failure. With
        // 10 bytes and a failure at 7, the reads give 7 bytes in total and the next one fails. At
        // the end of the bytes the count is 0, which tells the reader that the body is over.
        auto count = std::min({ into.size(), m_bytes.size() - m_at, m_fails_at - m_at });
        std::memcpy(into.data(), m_bytes.data() + m_at, count);
        m_at += count;
        return count;
    }

private:
    std::string m_bytes;
    std::size_t m_fails_at;
    std::size_t m_at { 0 };
};

using Arrays = std::vector<std::vector<std::uint8_t>>;

TEST(LargeCall, ReadsTheBodyWholeAsStated)
{
    // Written with its quotes because a failed load leaves the error in text as JSON, where the
    // arguments would have been.
    std::string const unread = R"("The arguments of korvane_chat_attachment_upload could not be read.")";
    struct Case {
        char const* name;
        std::vector<std::size_t> lengths;
        std::string body;
        std::size_t fails_at;
        std::optional<Arrays> staged;
        bool loaded;
        std::string text;
        Arrays bytes;
    };
    auto const npos = std::string::npos;
    // The lengths 7, 3, 0 and 2 cut the 12-byte body into the text, xyz, an empty array and uv. A
    // body must end exactly where its lengths do: one byte fewer or one byte more makes the load
    // fail. Arrays sent ahead are handed in separately, so there the lengths cover the text alone.
    Case const cases[] = {
        { "text and arrays", { 7, 3, 0, 2 }, R"({"a":1}xyzuv)", npos, std::nullopt, true, R"({"a":1})",
            { { 'x', 'y', 'z' }, {}, { 'u', 'v' } } },
        { "text alone", { 2 }, "{}", npos, std::nullopt, true, "{}", {} },
        { "arrays sent ahead", { 2 }, "{}", npos, Arrays { { 1, 2 } }, true, "{}", { { 1, 2 } } },
        { "a body shorter than stated", { 7, 3 }, R"({"a":1}xy)", npos, std::nullopt, false, unread, {} },
        { "a body longer than stated", { 7, 3 }, R"({"a":1}xyzw)", npos, std::nullopt, false, unread, {} },
        { "a staged call's body longer than its text", { 2 }, "{}x", npos, Arrays { { 1 } }, false, unread, {} },
        { "a read that fails", { 7, 3 }, R"({"a":1}xyz)", 7, std::nullopt, false, unread, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LargeCall call { "korvane_chat_attachment_upload", c.lengths, std::nullopt, {} };
        auto args = large_call_args(call, std::make_shared<MemoryBody>(c.body, c.fails_at), c.staged);
        ASSERT_TRUE(args.load);
        // load fills in the very arguments it is given, so the text and bytes are looked at after
        // it. On failure it returns false and leaves no arrays, even if some bytes had been read.
        EXPECT_EQ(args.load(args), c.loaded);
        EXPECT_EQ(args.text, c.text);
        EXPECT_EQ(args.bytes, c.bytes);
    }
}

} // namespace
} // namespace korvane::bridge
