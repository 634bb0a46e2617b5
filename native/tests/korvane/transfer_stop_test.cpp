// The end of the program stops the service's requests: one waiting for its
// answer is aborted, a later one fails without being sent, and a service made
// for another server stops with the one it came from.
#include "korvane/service.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace korvane {
namespace {

using testing::Answer;
using testing::LoopbackServer;
using testing::RecordedRequest;

constexpr auto stop_bound = std::chrono::seconds(20);

KorvaneService service_on(std::string const& origin)
{
    // A minute of silence allowed: only the stop can end the unanswered request within the bound.
    auto service = KorvaneService::create(KorvaneConfig { origin + "/v1", "", 60000 });
    EXPECT_TRUE(service.has_value());
    return std::move(service).value();
}

LoopbackServer never_answering()
{
    return LoopbackServer([](RecordedRequest const&) {
        Answer answer;
        answer.fault = Answer::Fault::NeverAnswer;
        return answer;
    });
}

TEST(TransferStop, EndsARequestInFlightAndFailsLaterOnesUnsent)
{
    struct Case {
        char const* name;
        // The request: a GET awaiting its answer, or an upload whose whole body went out.
        std::function<Result<void, KorvaneError>(KorvaneService const&)> call;
    };
    Case const cases[] = {
        { "get", [](KorvaneService const& s) { return s.get_json<void>("/admin/users", "t"); } },
        { "post",
            [](KorvaneService const& s) {
                return s.post_json<void>("/chat-projects", "t", nlohmann::json { { "name", "x" } });
            } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = never_answering();
        KorvaneService service = service_on(server.origin());
        auto other = service.with_server_base_url(server.origin());
        ASSERT_TRUE(other);

        auto pending = std::async(std::launch::async, [&] { return c.call(service); });
        ASSERT_TRUE(server.wait_for_requests(1));
        // A copy stops every copy.
        KorvaneService(service).stop_transfers();
        ASSERT_EQ(pending.wait_for(stop_bound), std::future_status::ready) << "the request outlived the stop";
        auto ended = pending.get();
        ASSERT_FALSE(ended);
        EXPECT_NE(ended.error().message.find("the program is ending"), std::string::npos) << ended.error().message;

        for (KorvaneService const* later : { &service, &*other }) {
            auto refused = c.call(*later);
            ASSERT_FALSE(refused);
            EXPECT_NE(refused.error().message.find("the program is ending"), std::string::npos)
                << refused.error().message;
        }
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

} // namespace
} // namespace korvane
