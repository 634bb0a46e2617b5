/*
 * Runs complete sign-in flows against a development server, with curl as the browser, and judges
 * them by the requests the server recorded. The MCP and Microsoft flows post to an address path,
 * open the page they are given, wait for the redirect on a localhost listener and post the code to
 * the exchange path. The Google flow has no listener and ends on the server's own page. SetUp
 * resets the server, signs in and empties the request record in that order, so a test counts only
 * its own requests.
 */
#include "lib/oauth/desktop_connect.h"

#include "base/json_writer.h"
#include "korvane/records.h"
#include "lib/oauth/pkce.h"
#include "support/curl_browser.h"
#include "support/devserver_process.h"
#include "support/test_support.h"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

using nlohmann::json;

namespace korvane {
namespace {

// Records the address and declines it, which sends open_browser on to the launchers, where the
// curl browser takes over.
class RefusingOpener final : public Opener {
public:
    bool open_url(std::string const& url) override
    {
        urls.push_back(url);
        return false;
    }
    std::vector<std::string> urls;
};

// Tells whether anything listens on the loopback port. The tests call it after a flow has
// returned, to show that its listener is closed.
bool accepts_connections(std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

std::uint16_t port_of(std::string const& redirect_uri)
{
    std::smatch match;
    std::regex pattern("^http://localhost:([0-9]+)/");
    if (!std::regex_search(redirect_uri, match, pattern))
        return 0;
    return static_cast<std::uint16_t>(std::stoi(match[1]));
}

// The sign-in flows against the devserver, with curl as the browser.
class DesktopConnectFlows : public ::testing::Test {
protected:
    // Asks for the server once, ahead of the suite's tests. Whether it came up is checked in
    // SetUp, where an assertion can stop the test.
    static void SetUpTestSuite() { testing::DevServerProcess::shared(); }

    void SetUp() override
    {
        auto* server = testing::DevServerProcess::shared();
        ASSERT_NE(server, nullptr);
        control.emplace(server->origin());
        // The reset must come before the sign-in, so that the token belongs to the state the test
        // runs on.
        control->reset();
        token = control->sign_in("demo@korvane.local", "demo-password");
        ASSERT_FALSE(token.empty());
        auto made = KorvaneService::create({ server->api_root(), "", 5000 });
        ASSERT_TRUE(made);
        service.emplace(std::move(made).value());
        // Comes after the sign-in, because tests such as ConnectionIdStaysOneSegment expect
        // exactly one request in the whole record.
        control->clear_requests();
        browser.emplace();
    }

    void TearDown() override { browser.reset(); }

    // Tells the server how an authorization for the named provider is to go: refused with an
    // error, or carried on with a changed challenge or state. Call it before the flow starts.
    void script_authorization(json outcome)
    {
        auto answer = control->call(HttpMethod::Post, "/__control/oauth", std::nullopt, outcome);
        EXPECT_EQ(answer.status, 201) << answer.body;
    }

    // The bodies of the POSTs to `path`, as sent.
    std::vector<std::string> raw_bodies_sent_to(std::string const& path) const
    {
        std::vector<std::string> bodies;
        for (auto const& request : control->requests()) {
            if (request.method == "POST" && request.path == path)
                bodies.push_back(request.body);
        }
        return bodies;
    }

    // For tests that look at values. Those that care about the order of keys need the raw text,
    // which parsing would lose.
    std::vector<json> bodies_sent_to(std::string const& path) const
    {
        std::vector<json> bodies;
        for (auto const& body : raw_bodies_sent_to(path))
            bodies.push_back(json::parse(body));
        return bodies;
    }

    // Asks the server directly and not through the service under test. An unknown id gives JSON
    // null, whose auth_required equals neither true nor false, so a missing connection fails
    // either check.
    json mcp_connection(std::string const& id) const
    {
        auto answer = control->call(HttpMethod::Get, "/v1/integrations/mcp", token);
        for (auto const& connection : json::parse(answer.body)) {
            if (connection["id"] == id)
                return connection;
        }
        return nullptr;
    }

    // Checks the two requests of a loopback flow against each other and
    // returns the exchange body.
    json check_pkce_requests(
        std::string const& auth_url_path, std::string const& exchange_path, std::string const& callback_path)
    {
        auto starts = raw_bodies_sent_to(auth_url_path);
        auto exchanges = raw_bodies_sent_to(exchange_path);
        EXPECT_EQ(starts.size(), 1u);
        EXPECT_EQ(exchanges.size(), 1u);
        // The expectations above do not end the function, and the ASSERT macros cannot be used in
        // one that returns a value, so the counts are tested again before the first elements are
        // read.
        if (starts.size() != 1 || exchanges.size() != 1)
            return nullptr;
        // The keys in their declared order.
        EXPECT_TRUE(std::regex_match(starts[0],
            std::regex(
                R"(\{"runtime":"desktop","redirect_uri":"[^"]+","code_challenge":"[A-Za-z0-9_-]{43}","code_challenge_method":"S256"\})")))
            << starts[0];
        // The verifier, 96 characters here, travels only in this second request. The first carries
        // its S256 challenge: 32 digest bytes are 256 bits, which at six bits a character take 43
        // characters without padding.
        EXPECT_TRUE(std::regex_match(exchanges[0],
            std::regex(
                R"(\{"runtime":"desktop","code":"[^"]+","state":"[^"]+","redirect_uri":"[^"]+","code_verifier":"[A-Za-z0-9_-]{96}"\})")))
            << exchanges[0];
        json start = json::parse(starts[0]);
        json exchange = json::parse(exchanges[0]);
        std::string redirect = start["redirect_uri"];
        EXPECT_TRUE(std::regex_match(redirect, std::regex("http://localhost:[0-9]+" + callback_path))) << redirect;
        // Both requests must name the same redirect address, port included.
        EXPECT_EQ(exchange["redirect_uri"], redirect);
        // Works the challenge out again from the verifier in the exchange, which proves that the
        // two requests belong to one flow.
        EXPECT_EQ(pkce_s256_challenge(exchange["code_verifier"].get<std::string>()), start["code_challenge"]);
        // The flow has returned by now, so its listener must no longer accept a connection.
        EXPECT_FALSE(accepts_connections(port_of(redirect)));
        return exchange;
    }

    // The optionals are filled in SetUp, once the server's address is known, and not in a
    // constructor.
    std::optional<testing::DevServerControl> control;
    std::optional<KorvaneService> service;
    std::optional<testing::CurlBrowser> browser;
    std::string token;
    RefusingOpener opener;
    // Takes the opener above, so it has to be declared after it.
    SignInEnvironment environment { opener };
};

TEST_F(DesktopConnectFlows, McpConnectionIsAuthorizedThroughTheBrowser)
{
    // Makes sure that the connection needs authorization to begin with, so that the later false is
    // the work of this flow.
    ASSERT_EQ(mcp_connection("mcp_docs")["auth_required"], true);
    auto connection = run_mcp_desktop_connect(*service, "mcp_docs", token, environment);
    ASSERT_TRUE(connection) << connection.error().message;
    EXPECT_EQ(connection->id, "mcp_docs");
    EXPECT_FALSE(connection->auth_required);
    EXPECT_EQ(mcp_connection("mcp_docs")["auth_required"], false);

    auto exchange = check_pkce_requests(
        "/v1/integrations/mcp/mcp_docs/auth-url", "/v1/integrations/mcp/mcp_docs/exchange", "/oauth/mcp/callback");
    // The launchers before xdg-open were tried and failed; the browser opened
    // the server's authorization page and ended on the callback page.
    ASSERT_EQ(browser->opened_urls().size(), 1u);
    // A find result of 0 means that the opened address begins with this text.
    EXPECT_EQ(browser->opened_urls()[0].find(testing::DevServerProcess::shared()->origin() + "/oauth/authorize?"), 0u);
    EXPECT_EQ(opener.urls, browser->opened_urls());
    EXPECT_NE(
        browser->wait_for_page("You can close this window.").find("You can close this window."), std::string::npos);
    // Ties the exchange to the page that was opened; check_pkce_requests does not compare the
    // state with anything.
    EXPECT_NE(browser->opened_urls()[0].find("state=" + exchange["state"].get<std::string>()), std::string::npos);
}

TEST_F(DesktopConnectFlows, MicrosoftAccountIsConnectedThroughTheBrowser)
{
    // The account is removed first, so that "connected" can only come from this flow.
    control->call(HttpMethod::Delete, "/v1/integrations/microsoft", token);
    control->clear_requests();
    auto status = run_microsoft_desktop_connect(*service, token, environment);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_TRUE(status->connected);
    EXPECT_EQ(status->email, "demo@korvane.local");
    check_pkce_requests(
        "/v1/integrations/microsoft/url", "/v1/integrations/microsoft/exchange", "/oauth/microsoft/callback");
    EXPECT_NE(
        browser->wait_for_page("You can close this window.").find("You can close this window."), std::string::npos);
}

struct RefusedCase {
    char const* name;
    json outcome;
    // Whether the code reaches the server's exchange (where it is refused).
    bool exchanged;
    std::string message;
};

// Shows the scripted outcome when GoogleTest prints the parameter, in place of the struct's bytes.
void PrintTo(RefusedCase const& c, std::ostream* out)
{
    *out << testing::printed(c.outcome.dump());
}

// The fixture is already a ::testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class RefusedAuthorizations : public DesktopConnectFlows, public ::testing::WithParamInterface<RefusedCase> { };

TEST_P(RefusedAuthorizations, LeaveTheConnectionUnauthorized)
{
    script_authorization(GetParam().outcome);
    auto connection = run_mcp_desktop_connect(*service, "mcp_docs", token, environment);
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().message, GetParam().message);
    // A denied authorization brings back no code, so nothing is exchanged. With a wrong challenge
    // a code does arrive, and the server turns it down at the exchange, which leaves one request.
    EXPECT_EQ(bodies_sent_to("/v1/integrations/mcp/mcp_docs/exchange").size(), GetParam().exchanged ? 1u : 0u);
    EXPECT_EQ(mcp_connection("mcp_docs")["auth_required"], true);
    // The browser still saw the page.
    EXPECT_NE(
        browser->wait_for_page("You can close this window.").find("You can close this window."), std::string::npos);
    auto starts = bodies_sent_to("/v1/integrations/mcp/mcp_docs/auth-url");
    ASSERT_EQ(starts.size(), 1u);
    // The listener must be closed after a failure just as after a success.
    EXPECT_FALSE(accepts_connections(port_of(starts[0]["redirect_uri"])));
}

// 43 letters A have the length of a genuine challenge but do not fit the flow's verifier, so the
// request is well formed and fails only in the server's comparison.
INSTANTIATE_TEST_SUITE_P(Table, RefusedAuthorizations,
    ::testing::Values(RefusedCase { "denied", { { "provider", "mcp" }, { "error", "access_denied" } }, false,
                          "MCP authorization failed: access_denied" },
        RefusedCase { "wrong_verifier", { { "provider", "mcp" }, { "challenge", std::string(43, 'A') } }, true,
            "code_verifier does not match the code challenge." }),
    [](auto const& info) { return std::string(info.param.name); });

// A GET to the loopback listener, as a browser would send the provider's redirect.
std::string get_from_listener(std::uint16_t port, std::string const& target)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::string answer;
    // If nothing listens on the port, the answer stays empty.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it a SIGPIPE
        // could end the test process.
        std::string request = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[1024];
        ssize_t n;
        // Reads until the other side closes the connection, so this returns only because the
        // listener does so after its answer.
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

TEST_F(DesktopConnectFlows, ARedirectWithAnotherStateIsAnsweredAndTheWaitGoesOn)
{
    // Bounds the wait for the redirect, so that a flow whose redirect never arrives still ends.
    environment.callback_wait = std::chrono::minutes(1);
    script_authorization({ { "provider", "mcp" }, { "state", "tampered" } });
    // The flow blocks while it waits for its redirect, so it runs on a thread of its own and this
    // one plays the browser.
    auto flow = std::async(
        std::launch::async, [&] { return run_mcp_desktop_connect(*service, "mcp_docs", token, environment); });
    // Seeing this page means that the tampered redirect has been dealt with; before that, an empty
    // list of exchanges would prove nothing.
    EXPECT_NE(browser->wait_for_page(std::string(state_mismatch_page)).find("does not belong"), std::string::npos);
    EXPECT_TRUE(bodies_sent_to("/v1/integrations/mcp/mcp_docs/exchange").empty());

    // Then the redirect of this sign-in arrives and is the one exchanged.
    auto starts = bodies_sent_to("/v1/integrations/mcp/mcp_docs/auth-url");
    ASSERT_EQ(starts.size(), 1u);
    std::smatch state;
    ASSERT_EQ(browser->opened_urls().size(), 1u);
    // A named copy, because the match keeps iterators into the searched string and is read further
    // down.
    std::string const opened = browser->opened_urls()[0];
    ASSERT_TRUE(std::regex_search(opened, state, std::regex("[?&]state=([^&]+)")));
    EXPECT_EQ(
        get_from_listener(port_of(starts[0]["redirect_uri"]), "/oauth/mcp/callback?code=later&state=" + state[1].str()),
        callback_answer());
    (void)flow.get();
    // The flow has finished by now, so its exchange is on record. Its own result is not checked:
    // the code "later" was made up here, not issued by the server.
    auto exchanges = bodies_sent_to("/v1/integrations/mcp/mcp_docs/exchange");
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0]["code"], "later");
    EXPECT_EQ(exchanges[0]["state"], state[1].str());
}

TEST_F(DesktopConnectFlows, ConnectionIdStaysOneSegment)
{
    auto connection = run_mcp_desktop_connect(*service, "mcp_docs/../x", token, environment);
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().status, 404);
    auto requests = control->requests();
    ASSERT_EQ(requests.size(), 1u);
    // The slashes in the id are sent as %2F. Left as they are, the two dots could lead the request
    // to another path.
    EXPECT_EQ(requests[0].path, "/v1/integrations/mcp/mcp_docs%2F..%2Fx/auth-url");
    EXPECT_TRUE(browser->opened_urls().empty());
}

TEST_F(DesktopConnectFlows, NoLauncherLeavesTheUrlToTheUserAndClosesTheListener)
{
    // With every launcher failing and no on_no_browser callback set, the flow gives up at once and
    // returns the failure that holds the address.
    browser->remove_launcher();
    auto connection = run_mcp_desktop_connect(*service, "mcp_docs", token, environment);
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().message.find("Failed to open browser for MCP sign-in. Open this URL manually: "
                  + testing::DevServerProcess::shared()->origin() + "/oauth/authorize?"),
        0u)
        << connection.error().message;
    EXPECT_NE(connection.error().message.find(". Launch attempts: open failed: "), std::string::npos);
    auto starts = bodies_sent_to("/v1/integrations/mcp/mcp_docs/auth-url");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_FALSE(accepts_connections(port_of(starts[0]["redirect_uri"])));
    EXPECT_TRUE(bodies_sent_to("/v1/integrations/mcp/mcp_docs/exchange").empty());
}

// No launcher opens the page: the user is told to open it by hand, and does
// so with a plain HTTP client while the listener still waits.
TEST_F(DesktopConnectFlows, NoLauncherKeepsTheListenerForTheUrlOpenedByHand)
{
    struct Case {
        char const* provider;
        // The two flows return different result types; reduced to a bool they fit the same loop.
        std::function<bool()> connect;
        char const* exchange_path;
    };
    control->call(HttpMethod::Delete, "/v1/integrations/microsoft", token);
    std::vector<Case> const cases = {
        { "MCP", [&] { return bool(run_mcp_desktop_connect(*service, "mcp_docs", token, environment)); },
            "/v1/integrations/mcp/mcp_docs/exchange" },
        { "Microsoft", [&] { return bool(run_microsoft_desktop_connect(*service, token, environment)); },
            "/v1/integrations/microsoft/exchange" },
    };
    browser->remove_launcher();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.provider);
        control->clear_requests();
        // A promise can be fulfilled once, so each round has its own. It is declared before the
        // future from std::async, whose destructor waits for the flow, so the callback never meets
        // a dead promise.
        std::promise<std::string> told;
        environment.on_no_browser = [&](KorvaneError const& error) { told.set_value(error.message); };
        auto connected = std::async(std::launch::async, c.connect);

        auto message = told.get_future();
        // The flow reports the failed launch through the callback and keeps its listener open, so
        // the message arrives while the flow is still running.
        ASSERT_EQ(message.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        std::string text = message.get();
        std::string const lead
            = std::string("Failed to open browser for ") + c.provider + " sign-in. Open this URL manually: ";
        ASSERT_EQ(text.find(lead), 0u) << text;
        // find counts from the start of the text, so the length of the lead is taken off again to
        // get the length of the address alone.
        std::string url = text.substr(lead.size(), text.find(". Launch attempts: ") - lead.size());

        auto client = HttpClient::create(10'000).value();
        auto page = client.send({ .method = HttpMethod::Get, .url = url });
        ASSERT_TRUE(page) << page.error().description;
        // The client was sent on from the server's page to the listener, so the body it ends with
        // is the callback page.
        EXPECT_NE(page->body.find("You can close this window."), std::string::npos) << page->body;
        // Waits for the flow to end, so the exchange is on record before it is counted.
        EXPECT_TRUE(connected.get());
        EXPECT_EQ(bodies_sent_to(c.exchange_path).size(), 1u);
    }
    EXPECT_EQ(mcp_connection("mcp_docs")["auth_required"], false);
    EXPECT_TRUE(browser->opened_urls().empty());
}

TEST_F(DesktopConnectFlows, UnreadableRandomSourceStillSignsIn)
{
    // Answers as a kernel without the call would. The sign-in must still succeed, so the random
    // values have to come from another source.
    environment.random.kernel = [](std::span<std::uint8_t>) -> std::int64_t { return -ENOSYS; };
    auto connection = run_mcp_desktop_connect(*service, "mcp_docs", token, environment);
    ASSERT_TRUE(connection) << connection.error().message;
}

TEST_F(DesktopConnectFlows, GoogleOpensTheServersPageAndReturnsAtOnce)
{
    control->call(HttpMethod::Delete, "/v1/integrations/google", token);
    control->clear_requests();
    ::testing::internal::CaptureStderr();
    auto connected = run_google_desktop_connect(*service, token, opener);
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(connected) << connected.error().message;
    // The log is compared as a whole, so only the flow runs while stderr is captured.
    EXPECT_EQ(log,
        "korvane google oauth: starting web connect\n"
        "korvane google oauth: received authorization URL\n"
        "korvane google oauth: browser launch attempted\n");
    auto bodies = bodies_sent_to("/v1/integrations/google/url");
    ASSERT_EQ(bodies.size(), 1u);
    // Both sides are parsed objects, which sort their keys, so this checks the members but not the
    // order they were sent in. The two challenge members must be present as null, not left out.
    EXPECT_EQ(bodies[0].dump(),
        json({ { "runtime", "web" }, { "redirect_uri", service->config().base_url + "/integrations/google/callback" },
                 { "code_challenge", nullptr }, { "code_challenge_method", nullptr } })
            .dump());
    // The base address already ends in /v1, so the redirect leads to the server's own callback
    // path and not to a localhost port.
    EXPECT_TRUE(service->config().base_url.ends_with("/v1"));
    // The server finishes the connection on its own callback page.
    EXPECT_NE(browser->wait_for_page("Google is connected").find("Google is connected"), std::string::npos);
    // Asked only after the page has been seen, since the flow returns before the connection is
    // complete.
    auto status = json::parse(control->call(HttpMethod::Get, "/v1/integrations/google", token).body);
    EXPECT_EQ(status["connected"], true);
}

TEST_F(DesktopConnectFlows, GoogleStopsAtAFailedAuthorizationRequest)
{
    ::testing::internal::CaptureStderr();
    auto connected = run_google_desktop_connect(*service, "not-a-token", opener);
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error().status, 401);
    // The line about a received address is absent, which places the stop at the refused request,
    // before any launch.
    EXPECT_EQ(log, "korvane google oauth: starting web connect\n");
    EXPECT_TRUE(browser->opened_urls().empty());
}

} // namespace
} // namespace korvane
