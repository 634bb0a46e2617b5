#include "korvane/service.h"

#include "support/loopback_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing::Answer;
using testing::LoopbackServer;
using testing::RecordedRequest;

KorvaneService service_with(std::string base_url, std::string root = "docs", std::uint64_t timeout_ms = 1234)
{
    auto service = KorvaneService::create({ std::move(base_url), std::move(root), timeout_ms });
    EXPECT_TRUE(service);
    return std::move(service).value();
}

struct BaseUrlCase {
    char const* typed;
    // The new base URL, or the error message.
    char const* base_url;
    char const* error;
};

void PrintTo(BaseUrlCase const& c, std::ostream* out)
{
    *out << testing::printed(c.typed);
}

class SwitchesServer : public ::testing::TestWithParam<BaseUrlCase> { };

TEST_P(SwitchesServer, ToTheTypedOrigin)
{
    auto const& c = GetParam();
    auto current = service_with("http://old.example/v1");
    auto switched = current.with_server_base_url(c.typed);
    EXPECT_EQ(current.config(), (KorvaneConfig { "http://old.example/v1", "docs", 1234 }));
    if (c.base_url) {
        ASSERT_TRUE(switched) << c.typed << ": " << switched.error().message;
        EXPECT_EQ(switched->config(), (KorvaneConfig { c.base_url, "docs", 1234 })) << c.typed;
    } else {
        ASSERT_FALSE(switched) << c.typed;
        EXPECT_EQ(switched.error(), KorvaneError::backend(c.error)) << c.typed;
    }
}

constexpr char const* only_base = "Enter the base URL only, without a path, query, or hash";

INSTANTIATE_TEST_SUITE_P(Service, SwitchesServer,
    ::testing::Values(BaseUrlCase { "https://10.0.0.5:443", "https://10.0.0.5/v1", nullptr },
        BaseUrlCase { "http://10.0.0.5:8080/", "http://10.0.0.5:8080/v1", nullptr },
        BaseUrlCase { "  http://10.0.0.5  ", "http://10.0.0.5/v1", nullptr },
        BaseUrlCase { "HTTP://10.0.0.5", "http://10.0.0.5/v1", nullptr },
        BaseUrlCase { "https://Work.Example.COM", "https://work.example.com/v1", nullptr },
        BaseUrlCase { "https://me:secret@work.example:8443/", "https://work.example:8443/v1", nullptr },
        BaseUrlCase { "http://[::1]:8000", "http://[::1]:8000/v1", nullptr },
        BaseUrlCase { "http://[0:0:0:0:0:0:0:1]:80", "http://[::1]/v1", nullptr },
        BaseUrlCase { "http://10.0.0.5/v1", nullptr, only_base },
        BaseUrlCase { "http://10.0.0.5/api", nullptr, only_base },
        BaseUrlCase { "http://10.0.0.5/?", nullptr, only_base },
        BaseUrlCase { "http://10.0.0.5/#", nullptr, only_base },
        BaseUrlCase { "http://10.0.0.5?x=1", nullptr, only_base },
        BaseUrlCase { "myserver:8000", nullptr, "Korvane URL must start with http:// or https://" },
        BaseUrlCase { "ftp://10.0.0.5", nullptr, "Korvane URL must start with http:// or https://" },
        BaseUrlCase { "file:///tmp", nullptr, "Korvane URL must start with http:// or https://" },
        BaseUrlCase { "myserver", nullptr, "Korvane URL must be a valid http:// or https:// URL" },
        BaseUrlCase { "http://", nullptr, "Korvane URL must be a valid http:// or https:// URL" },
        BaseUrlCase { "", nullptr, "Korvane URL must be a valid http:// or https:// URL" },
        BaseUrlCase { "http://10.0.0.5:70000", nullptr, "Korvane URL must be a valid http:// or https:// URL" }));

TEST(Service, HealthReadsTheStatusText)
{
    struct Case {
        Answer answer;
        bool ok;
        char const* status;
    };
    LoopbackServer server;
    auto service = service_with(server.origin() + "/v1", "team/docs");
    for (auto const& c : {
             Case { Answer::json(200, R"({"status":"ok"})"), true, "ok" },
             Case { Answer::json(200, R"({"status":"healthy","db":"up"})"), true, "healthy" },
             Case { Answer::json(200, R"({"status":"OK"})"), false, "OK" },
             Case { Answer::json(200, R"({"status":""})"), false, "" },
             Case { Answer::json(200, R"({"status":1})"), false, "unknown" },
             Case { Answer::json(200, R"(["ok"])"), false, "unknown" },
             Case { Answer::empty(200), false, "unknown" },
         }) {
        server.set_handler([&](RecordedRequest const&) { return c.answer; });
        auto health = service.health();
        ASSERT_TRUE(health) << health.error().message;
        EXPECT_EQ(health->ok, c.ok) << c.answer.body;
        EXPECT_EQ(health->status, c.status) << c.answer.body;
        EXPECT_EQ(health->base_url, server.origin() + "/v1");
        EXPECT_EQ(health->root, "team/docs");
    }
    EXPECT_EQ(server.requests().back().target, "/v1/health");
    EXPECT_EQ(server.requests().back().method, "GET");
    EXPECT_EQ(server.requests().back().header("Authorization"), std::nullopt);
    EXPECT_EQ(write_record(*service.health()),
        R"({"ok":false,"status":"unknown","baseUrl":")" + server.origin() + R"(/v1","root":"team/docs"})");
}

TEST(Service, HealthFailures)
{
    LoopbackServer server([](RecordedRequest const&) { return Answer::json(503, R"({"detail":"Starting up"})"); });
    auto unavailable = service_with(server.origin() + "/v1").health();
    ASSERT_FALSE(unavailable);
    EXPECT_EQ(unavailable.error(), KorvaneError::from_response(KorvaneErrorCode::BackendError, "Starting up", 503));

    // A failed send replaces the generic transport texts, the time-out included.
    server.set_handler([](RecordedRequest const&) {
        Answer answer;
        answer.fault = Answer::Fault::NeverAnswer;
        return answer;
    });
    auto timed_out = service_with(server.origin() + "/v1", "", 200).health();
    ASSERT_FALSE(timed_out);
    EXPECT_TRUE(timed_out.error().message.starts_with(
        "Korvane health check failed: error sending request for url (" + server.origin() + "/v1/health): "))
        << timed_out.error().message;
    EXPECT_EQ(timed_out.error().status, std::nullopt);
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    void set(char const* name, char const* value)
    {
        char const* old = std::getenv(name);
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value, 1);
    }
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(Service, FromEnvReadsTheProcessEnvironment)
{
    {
        ScopedEnvironment environment;
        environment.set("API_BASE_URL", " https://env.example/v1/ ");
        environment.set("KORVANE_TIMEOUT_MS", "+750");
        environment.set("KORVANE_ROOT", "team / docs");
        auto service = KorvaneService::from_env();
        ASSERT_TRUE(service) << service.error().message;
        EXPECT_EQ(service->config(), (KorvaneConfig { "https://env.example/v1", "team/docs", 750 }));
    }
    ScopedEnvironment environment;
    environment.set("API_BASE_URL", "env.example");
    auto failed = KorvaneService::from_env();
    ASSERT_FALSE(failed);
    EXPECT_EQ(
        failed.error(), KorvaneError::backend("API_BASE_URL/KORVANE_API_BASE_URL must start with http:// or https://"));
}

} // namespace
} // namespace korvane
