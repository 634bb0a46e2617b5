/*
 * Runs HttpTransfer against a loopback server and compares what the callbacks collected, what the
 * outcome says and what the server recorded. The cases cover the body limit, reuse of one handle,
 * a header callback that stops the transfer, and redirects. The same handle answers questions
 * about its latest transfer, such as the response code, so those are asked before the next
 * perform.
 */
#include "base/http_transfer.h"

#include "support/loopback_server.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing::Answer;
using testing::LoopbackServer;
using testing::RecordedRequest;

struct Collected {
    std::string body;
    std::vector<std::string> header_lines;
};

// The callbacks hold a reference to `collected`, so it must outlive the transfer. Both return
// true, which lets the transfer go on.
TransferRequest collecting(std::string url, Collected& collected)
{
    TransferRequest request;
    request.url = std::move(url);
    request.on_header = [&](std::string_view line) {
        collected.header_lines.emplace_back(line);
        return true;
    };
    request.on_body = [&](std::string_view bytes) {
        collected.body.append(bytes);
        return true;
    };
    return request;
}

// A limit of 0 means no limit, as the NoLimit case shows with 100,000 bytes.
struct LimitCase {
    char const* name;
    std::size_t body_bytes;
    std::uint64_t limit;
    bool too_large;
};

// GoogleTest finds this by argument lookup and prints it in place of the raw bytes of the struct.
void PrintTo(LimitCase const& c, std::ostream* out)
{
    *out << c.body_bytes << " bytes, limit " << c.limit;
}

class BodyLimit : public ::testing::TestWithParam<LimitCase> { };

TEST_P(BodyLimit, StopsOnlyPastTheLimit)
{
    auto const& c = GetParam();
    LoopbackServer server([&](RecordedRequest const&) { return Answer::text(200, std::string(c.body_bytes, 'x')); });
    auto transfer = HttpTransfer::create();
    ASSERT_TRUE(transfer) << transfer.error();
    Collected collected;
    TransferOptions options;
    options.max_body_bytes = c.limit;

    auto outcome = transfer->perform(collecting(server.origin() + "/file", collected), options);

    EXPECT_EQ(outcome.too_large, c.too_large);
    // Going past the limit must also show as a failed transfer, not just as a flag beside a
    // success.
    EXPECT_EQ(outcome.code == CURLE_OK, !c.too_large) << outcome.reason;
    if (!c.too_large)
        EXPECT_EQ(collected.body.size(), c.body_bytes);
    else
        EXPECT_LE(collected.body.size(), c.limit);
}

// The two middle cases pin the border: 1000 bytes pass a limit of 1000, and 1001 do not.
INSTANTIATE_TEST_SUITE_P(Bodies, BodyLimit,
    ::testing::Values(LimitCase { "NoLimit", 100'000, 0, false }, LimitCase { "ExactlyTheLimit", 1000, 1000, false },
        LimitCase { "OneBytePast", 1001, 1000, true }, LimitCase { "FarPast", 100'000, 1000, true }),
    [](auto const& info) { return std::string(info.param.name); });

// One handle runs the files of a download in turn: nothing of one transfer
// may carry over into the next.
TEST(ReusedHandle, NextTransferSetsItsOwnMethodBodyAndLimit)
{
    LoopbackServer server([](RecordedRequest const&) { return Answer::text(200, std::string(500, 'y')); });
    auto transfer = HttpTransfer::create();
    ASSERT_TRUE(transfer) << transfer.error();

    // The first transfer sets a method, a body and a limit, and is broken off at 10 of 500 bytes,
    // so a leftover of any of them would show in the second.
    Collected first;
    TransferRequest post = collecting(server.origin() + "/first", first);
    post.method = "POST";
    post.body = std::string_view("payload");
    TransferOptions limited;
    limited.max_body_bytes = 10;
    EXPECT_TRUE(transfer->perform(post, limited).too_large);

    Collected second;
    auto outcome = transfer->perform(collecting(server.origin() + "/second", second), TransferOptions {});
    ASSERT_EQ(outcome.code, CURLE_OK) << outcome.reason;
    // With the limit of 10 still in force, this body would have been cut short.
    EXPECT_EQ(second.body.size(), 500u);
    EXPECT_EQ(transfer->response_code(), 200);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "payload");
    // The second request names no method and no body, so a plain GET must reach the server even
    // after a POST on the same handle.
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].body, "");
}

TEST(HeaderCallback, FalseEndsTheTransferBeforeTheBody)
{
    LoopbackServer server([](RecordedRequest const&) { return Answer::text(404, "missing"); });
    auto transfer = HttpTransfer::create();
    ASSERT_TRUE(transfer) << transfer.error();
    Collected collected;
    TransferRequest request = collecting(server.origin() + "/gone", collected);
    // The blank line ends the headers, and the status is already known by then, so this refuses a
    // 404 before its body. It replaces the collecting header callback, so no header lines are
    // stored here.
    request.on_header = [&](std::string_view line) { return !(line == "\r\n" && transfer->response_code() == 404); };

    auto outcome = transfer->perform(request, TransferOptions {});

    // A refusal by the callback counts as a failed transfer, and the outcome must carry a reason
    // for it.
    EXPECT_NE(outcome.code, CURLE_OK);
    EXPECT_FALSE(outcome.reason.empty());
    EXPECT_EQ(collected.body, "");
}

TEST(Redirects, FollowedOnlyWhenAsked)
{
    // Only /old redirects; other targets get the final text, so the chain is one hop long.
    LoopbackServer server([](RecordedRequest const& request) {
        if (request.target != "/old")
            return Answer::text(200, "moved here");
        Answer moved = Answer::empty(302);
        moved.headers.emplace_back("Location", "/new");
        return moved;
    });
    auto transfer = HttpTransfer::create();
    ASSERT_TRUE(transfer) << transfer.error();

    Collected manual;
    // An unfollowed redirect is a success in itself: the 302 is the final response, and its target
    // comes back as an absolute URL although the server sent just a path.
    ASSERT_EQ(transfer->perform(collecting(server.origin() + "/old", manual), TransferOptions {}).code, CURLE_OK);
    EXPECT_EQ(transfer->response_code(), 302);
    EXPECT_EQ(transfer->redirect_url(), server.origin() + "/new");

    Collected followed;
    TransferOptions follow;
    follow.max_redirects = 3;
    ASSERT_EQ(transfer->perform(collecting(server.origin() + "/old", followed), follow).code, CURLE_OK);
    EXPECT_EQ(transfer->response_code(), 200);
    EXPECT_EQ(followed.body, "moved here");
    // After following, the effective URL is the one that finally answered, not the one requested.
    EXPECT_EQ(transfer->effective_url(), server.origin() + "/new");
}

} // namespace
} // namespace korvane
