// The page decides on some of the program's own failure texts (an unreached
// server, the program's own bound, the steps of a sign-in on this computer)
// by the list in web/shared/programFailures.json. Here the program writes
// each of those texts, and each must read by that list as the failure it is.
#include "korvane/auth_api.h"
#include "korvane/service.h"
#include "lib/oauth/browser.h"
#include "lib/oauth/oauth_callback.h"
#include "support/loopback_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace korvane {
namespace {

using nlohmann::json;
using testing::Answer;
using testing::LoopbackServer;
using testing::RecordedRequest;

json program_failures()
{
    std::ifstream in(std::string(KORVANE_REPO_ROOT) + "/web/shared/programFailures.json");
    return json::parse(in);
}

// The page's rule: the first entry whose pattern is found in the text.
std::optional<std::string> listed_kind(json const& list, std::string const& text)
{
    for (auto const& entry : list.at("failures")) {
        auto flags = std::regex::ECMAScript;
        if (entry.value("flags", "") == "i")
            flags |= std::regex::icase;
        if (std::regex_search(text, std::regex(entry.at("pattern").get<std::string>(), flags)))
            return entry.at("kind").get<std::string>();
    }
    return std::nullopt;
}

KorvaneService service_at(std::string const& origin, ResponseBounds bounds = {})
{
    auto service = KorvaneService::create(KorvaneConfig { origin + "/v1", "", 5'000, bounds });
    EXPECT_TRUE(service.has_value());
    return std::move(service).value();
}

// An address nothing listens on: a server's, once it has gone.
std::string closed_origin()
{
    LoopbackServer gone;
    return gone.origin();
}

class RefusingOpener final : public Opener {
public:
    bool open_url(std::string const&) override { return false; }
};

// A sign-in's browser start with no launcher to be found and a system
// opener that takes nothing.
Result<void, KorvaneError> open_without_a_browser(std::string_view url)
{
    char const* path = std::getenv("PATH");
    std::string saved = path ? path : "";
    ::setenv("PATH", testing::make_temp_dir("no-launchers").c_str(), 1);
    RefusingOpener opener;
    auto opened = open_browser("MCP", url, opener);
    ::setenv("PATH", saved.c_str(), 1);
    return opened;
}

// The callback listener with no descriptor left to open.
Result<BoundOAuthListener, KorvaneError> bind_without_descriptors()
{
    rlimit saved {};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(lowest_free);
    rlimit none_left { static_cast<rlim_t>(lowest_free), saved.rlim_max };
    ::setrlimit(RLIMIT_NOFILE, &none_left);
    auto bound = bind_oauth_listener(mcp_callback_target);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    return bound;
}

std::string message_of(Result<void, KorvaneError> const& result)
{
    return result ? std::string("(no failure)") : result.error().message;
}

template <class T> std::string message_of(Result<T, KorvaneError> const& result)
{
    return result ? std::string("(no failure)") : result.error().message;
}

struct Written {
    char const* name;
    std::string text;
    char const* kind;
};

std::vector<Written> written_failures()
{
    std::vector<Written> written;
    // Before any server runs: the limit on descriptors holds for every thread.
    written.push_back({ "a listener that cannot start", message_of(bind_without_descriptors()), "noListener" });

    std::string const closed = closed_origin();
    written.push_back({ "a request to no server",
        message_of(service_at(closed).get_json<json>("/chat-conversations", "t")), "unsent" });
    written.push_back({ "a health check of no server", message_of(service_at(closed).health()), "unsent" });

    LoopbackServer server([](RecordedRequest const& request) {
        if (request.target == "/v1/cut") {
            Answer answer;
            answer.fault = Answer::Fault::CloseWithoutAnswer;
            return answer;
        }
        if (request.target == "/v1/auth/login")
            return Answer::json(200, R"({"tokens":{}})");
        return Answer::json(200, "[" + std::string(200, ' ') + "]");
    });
    written.push_back({ "a request sent whose answer never came",
        message_of(service_at(server.origin()).get_json<json>("/cut", "t")), "sentUnanswered" });
    written.push_back({ "a sign-in answer that is no login",
        message_of(auth_login(service_at(server.origin()), { "a@b.example", "pw" })), "invalidAuthAnswer" });
    ResponseBounds small;
    small.record = 64;
    written.push_back({ "an answer past the program's bound",
        message_of(service_at(server.origin(), small).get_json<json>("/large", "t")), "answerBound" });

    written.push_back({ "a sign-in page the browser may not open",
        message_of(open_without_a_browser("file:///etc/passwd")), "signInPageRefused" });
    written.push_back({ "a sign-in with no browser",
        message_of(open_without_a_browser("https://id.example/authorize?state=s")), "noBrowser" });
    auto listener = bind_oauth_listener(mcp_callback_target);
    EXPECT_TRUE(listener);
    written.push_back({ "a sign-in the browser never finished",
        message_of(receive_oauth_callback(std::move(listener->listener), mcp_callback_target, "s",
            CallbackWait { std::chrono::milliseconds(0), std::chrono::milliseconds(0) })),
        "signInTimedOut" });
    return written;
}

TEST(ProgramFailures, EveryTextThePageDecidesOnReadsAsItsKind)
{
    auto const list = program_failures();
    std::set<std::string> shown;
    for (auto const& written : written_failures()) {
        SCOPED_TRACE(std::string(written.name) + ": " + written.text);
        EXPECT_EQ(listed_kind(list, written.text), written.kind);
        shown.insert(written.kind);
    }
    // No entry waits for a text the program no longer writes.
    std::set<std::string> listed;
    for (auto const& entry : list.at("failures"))
        listed.insert(entry.at("kind").get<std::string>());
    EXPECT_EQ(listed, shown);
}

TEST(ProgramFailures, TheAddressToOpenByHandIsTheOneTheBrowserWasGiven)
{
    std::string const address = "https://id.example/authorize?client_id=korvane&state=s.1";
    auto text = message_of(open_without_a_browser(address));
    std::smatch found;
    ASSERT_TRUE(
        std::regex_search(text, found, std::regex(program_failures().at("manualSignInAddress").get<std::string>())))
        << text;
    EXPECT_EQ(found[1].str(), address);
}

} // namespace
} // namespace korvane
