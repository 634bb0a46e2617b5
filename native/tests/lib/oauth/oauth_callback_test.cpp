/*
 * Tests the loopback side of a browser sign-in over real TCP sockets. A CallbackReader binds a
 * listener, keeps its port and moves it into receive_oauth_callback on a second thread; a
 * BrowserConnection then connects to that port, sends raw request bytes and reads what comes back.
 * The tests compare the bytes of the answer and the callback or error delivered through the
 * future. Without an expected state, a request on the callback path ends the wait even if it
 * reports an error; with one, only a request carrying that state does. A result can be taken from
 * a reader once.
 */
#include "lib/oauth/oauth_callback.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <future>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korvane {
namespace {

using namespace std::chrono_literals;

// Written out in full so that a change to the real page shows up as a difference. Content-Length
// counts the body: 75 bytes through the body tag, 26 of text and 14 of closing tags make 115, so
// new wording needs a new number.
std::string const page_answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 115\r\n"
                                "Connection: close\r\n\r\n"
                                "<!doctype html><html><body style=\"font-family: sans-serif; padding: 24px;\">"
                                "You can close this window.</body></html>";

// The target goes in exactly as given, without escaping, so that a case can send a fragment, a
// percent escape or a target that is no URL.
std::string request_for(std::string const& target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nAccept: text/html\r\n\r\n";
}

// A client connection to the listener, playing the browser.
class BrowserConnection {
public:
    explicit BrowserConnection(std::uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        // A refused connection is recorded here, not reported as a failure, because
        // accepts_connections needs it as an ordinary outcome.
        connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // Limits each recv to 10 s of silence, so a server that neither answers nor closes makes a
        // test fail instead of hanging it.
        timeval timeout { 10, 0 };
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~BrowserConnection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // The ASSERT returns from this method only; the calling test runs on after a short or failed
    // send. MSG_NOSIGNAL turns a write to a closed connection into an error return, where SIGPIPE
    // would end the whole test program.
    void send(std::string_view bytes)
    {
        ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }

    // Everything the server writes until it closes the connection.
    std::string answer()
    {
        std::string received;
        char buffer[1024];
        ssize_t n;
        // Stops at 0, the server's close, and also at -1, a time-out or reset. An empty string
        // therefore means that no bytes came, not that the connection was closed;
        // closed_without_answer tells those apart.
        while ((n = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0)
            received.append(buffer, static_cast<std::size_t>(n));
        return received;
    }

    // The server closed the connection without writing anything (not the
    // read time-out running out).
    bool closed_without_answer()
    {
        char byte;
        // recv returns 1 if a byte arrives, 0 at an orderly close and -1 when the 10 s run out, so
        // comparing with 0 accepts the close alone.
        return ::recv(m_fd, &byte, 1, 0) == 0;
    }

    bool connected { false };

private:
    int m_fd { -1 };
};

// The reader running on its own thread over a fresh listener.
class CallbackReader {
public:
    // The two durations in wait are the limit for the whole sign-in and the limit for reading one
    // connection, in that order.
    explicit CallbackReader(OAuthCallbackTarget const& target = mcp_callback_target,
        std::optional<std::string> expected_state = std::nullopt, CallbackWait wait = { 10s, 10s })
    {
        // Binding happens on the calling thread, so the port is known and clients can connect as
        // soon as the constructor returns, even if the reader thread has not started yet.
        auto bound = bind_oauth_listener(target);
        EXPECT_TRUE(bound);
        port = bound->listener.port();
        redirect_uri = bound->redirect_uri;
        // The port and redirect URI are copied out before this point because the listener is moved
        // away here. The lambda is mutable so that it can move its captured listener on into the
        // call. A future from std::async blocks in its destructor until the task ends, so a test
        // that returns early still waits for the reader to finish.
        m_result = std::async(std::launch::async,
            [listener = std::move(bound->listener), target, expected_state = std::move(expected_state),
                wait]() mutable { return receive_oauth_callback(std::move(listener), target, expected_state, wait); });
    }

    // One request on a connection of its own; the answer written back.
    std::string exchange(std::string const& bytes)
    {
        // The connection lives until the answer has been read to its end, and closes on return.
        // The checks are EXPECT because an ASSERT cannot be used in a function that returns a
        // value.
        BrowserConnection connection(port);
        EXPECT_TRUE(connection.connected);
        connection.send(bytes);
        return connection.answer();
    }

    // Call this once, and last: get() leaves the future without a state, so neither this method
    // nor still_waiting may follow it.
    Result<OAuthCallback, KorvaneError> result()
    {
        EXPECT_EQ(m_result.wait_for(10s), std::future_status::ready);
        return m_result.get();
    }

    // Gives the reader 50 ms to finish wrongly before taking it as still waiting; a result that is
    // already there makes this false at once.
    bool still_waiting() { return m_result.wait_for(50ms) == std::future_status::timeout; }

    std::uint16_t port { 0 };
    std::string redirect_uri;

private:
    std::future<Result<OAuthCallback, KorvaneError>> m_result;
};

// Makes a real connection and drops it again at the end of the statement. A reader that is still
// running sees it as a client that sends nothing.
bool accepts_connections(std::uint16_t port)
{
    return BrowserConnection(port).connected;
}

// One row of the table: a first request, the answer it must get, and how the sign-in ends.
struct CallbackCase {
    char const* name;
    std::string request;
    // The first request is answered with a 404 and the wait goes on.
    bool keeps_waiting { false };
    // Left empty, this means that the sign-in must fail, and failure then holds the exact message.
    // With a value, failure is not looked at.
    std::optional<OAuthCallback> callback {};
    std::string failure {};
    std::string answer { page_answer };
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CallbackCase. Failure messages then show the request text.
void PrintTo(CallbackCase const& c, std::ostream* out)
{
    *out << testing::printed(c.request);
}

class CallbackTargets : public ::testing::TestWithParam<CallbackCase> { };

// For a row that keeps waiting, a second request with code "later" ends the sign-in, and the row's
// callback describes that second request. In both branches the port must refuse connections once
// the result is out.
TEST_P(CallbackTargets, OutcomeAndAnswer)
{
    auto const& c = GetParam();
    CallbackReader reader;
    EXPECT_EQ(reader.exchange(c.request), c.answer);
    if (c.keeps_waiting) {
        EXPECT_TRUE(reader.still_waiting());
        EXPECT_EQ(reader.exchange(request_for("/oauth/mcp/callback?code=later&state=s")), page_answer);
    }
    auto result = reader.result();
    if (c.callback) {
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(*result, *c.callback);
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), KorvaneError::backend(c.failure));
    }
    EXPECT_FALSE(accepts_connections(reader.port));
}

OAuthCallback later { "later", "s" };
std::string const missing = "MCP authorization did not return the expected callback parameters.";

// The fields are name, first request, keeps_waiting, callback, failure and answer. In
// form_decoding, %2F becomes a slash, the plus sign a space, %E2%9C%93 the check mark U+2713, and
// the stray byte %FF the replacement character U+FFFD. A missing parameter fails the sign-in, an
// empty one does not. The browser gets the closing page even for most failures here; a request
// line with fewer than two words gets no bytes at all. The lambda turns each name into part of the
// test name, so names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, CallbackTargets,
    ::testing::Values(CallbackCase { "code_and_state", request_for("/oauth/mcp/callback?code=a&state=b"), false,
                          OAuthCallback { "a", "b" } },
        CallbackCase { "later_pair_wins", request_for("/oauth/mcp/callback?code=a&code=c&state=b"), false,
            OAuthCallback { "c", "b" } },
        CallbackCase { "other_names_ignored", request_for("/oauth/mcp/callback?scope=x&code=a&state=b&session_state=z"),
            false, OAuthCallback { "a", "b" } },
        CallbackCase { "form_decoding", request_for("/oauth/mcp/callback?code=a%2Fb+c&state=%E2%9C%93%FF"), false,
            OAuthCallback { "a/b c", "\u2713\uFFFD" } },
        CallbackCase { "empty_values_count_as_present", request_for("/oauth/mcp/callback?code=&state="), false,
            OAuthCallback { "", "" } },
        CallbackCase { "bare_names_are_empty_values", request_for("/oauth/mcp/callback?code&state"), false,
            OAuthCallback { "", "" } },
        CallbackCase { "error_wins_over_code", request_for("/oauth/mcp/callback?error=access_denied&code=a&state=b"),
            false, std::nullopt, "MCP authorization failed: access_denied" },
        CallbackCase { "empty_error", request_for("/oauth/mcp/callback?code=a&state=b&error="), false, std::nullopt,
            "MCP authorization failed: " },
        CallbackCase { "code_without_state", request_for("/oauth/mcp/callback?code=a"), false, std::nullopt, missing },
        CallbackCase { "state_without_code", request_for("/oauth/mcp/callback?state=b"), false, std::nullopt, missing },
        CallbackCase { "no_query", request_for("/oauth/mcp/callback"), false, std::nullopt, missing },
        CallbackCase { "lone_question_mark", request_for("/oauth/mcp/callback?"), false, std::nullopt, missing },
        CallbackCase {
            "fragment_is_not_query", request_for("/oauth/mcp/callback#code=a&state=b"), false, std::nullopt, missing },
        CallbackCase { "bare_line_feed_line_end", "GET /oauth/mcp/callback?code=a&state=b HTTP/1.1\n\n", false,
            OAuthCallback { "a", "b" } },
        CallbackCase { "unicode_space_splits", "GET\u3000/oauth/mcp/callback?code=a&state=b\r\n\r\n", false,
            OAuthCallback { "a", "b" } },
        CallbackCase {
            "favicon_gets_404", request_for("/favicon.ico"), true, later, "", std::string(not_found_answer) },
        CallbackCase { "trailing_slash_is_another_path", request_for("/oauth/mcp/callback/?code=a&state=b"), true,
            later, "", std::string(not_found_answer) },
        CallbackCase { "path_compared_as_sent", request_for("/oauth/mcp/%63allback?code=a&state=b"), true, later, "",
            std::string(not_found_answer) },
        CallbackCase { "root_is_another_path", request_for("/"), true, later, "", std::string(not_found_answer) },
        CallbackCase { "one_word_request_line", "GET\r\nHost: localhost\r\n\r\n", false, std::nullopt,
            "MCP callback request was malformed", "" },
        CallbackCase {
            "blank_request_line", " \r\n\r\n", false, std::nullopt, "MCP callback request was malformed", "" },
        CallbackCase { "target_that_is_no_url", request_for(":99999/oauth/mcp/callback?code=a&state=b"), false,
            std::nullopt, "MCP callback URL was invalid: the request target is not a valid URL" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(OAuthCallback, AnswerIsTheFixedPage)
{
    EXPECT_EQ(callback_page.size(), 115u);
    EXPECT_EQ(callback_answer(), page_answer);
}

TEST(OAuthCallback, ListenerAndRedirectUri)
{
    // Both listeners stay open together, which is what forces the two ports to differ.
    auto mcp = bind_oauth_listener(mcp_callback_target);
    auto microsoft = bind_oauth_listener(microsoft_callback_target);
    ASSERT_TRUE(mcp && microsoft);
    EXPECT_NE(mcp->listener.port(), 0);
    // Two flows at once get two ports.
    EXPECT_NE(mcp->listener.port(), microsoft->listener.port());
    EXPECT_EQ(mcp->redirect_uri, "http://localhost:" + std::to_string(mcp->listener.port()) + "/oauth/mcp/callback");
    EXPECT_EQ(microsoft->redirect_uri,
        "http://localhost:" + std::to_string(microsoft->listener.port()) + "/oauth/microsoft/callback");
    // Nothing accepts on this listener; the connection succeeds because the kernel completes it
    // for a listening socket.
    EXPECT_TRUE(accepts_connections(mcp->listener.port()));

    // A path of "/" adds nothing after the port, not even the slash.
    EXPECT_EQ(oauth_redirect_uri({ "X", "localhost", "/" }, 8123), "http://localhost:8123");

    // Dropping the listener closes it.
    auto port = mcp->listener.port();
    // The port is saved first, because this assignment replaces the listener it is read from.
    mcp->listener = OAuthListener();
    EXPECT_FALSE(accepts_connections(port));
}

TEST(OAuthCallback, MessagesNameTheProvider)
{
    CallbackReader reader(microsoft_callback_target);
    // The MCP path is another path for the Microsoft listener.
    EXPECT_EQ(reader.exchange(request_for("/oauth/mcp/callback?code=a&state=b")), not_found_answer);
    // No state is awaited here, so an error without a state is enough to end the wait.
    EXPECT_EQ(reader.exchange(request_for("/oauth/microsoft/callback?error=access_denied")), page_answer);
    auto result = reader.result();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Microsoft authorization failed: access_denied");
}

TEST(OAuthCallback, RequestLineSplitAcrossReadsIsReadWhole)
{
    CallbackReader reader;
    BrowserConnection connection(reader.port);
    connection.send("GET /oauth/mcp/cal");
    // The pauses give the reader time to take each piece by itself; sent back to back, the pieces
    // could arrive in a single read. The cuts fall inside the path and inside a parameter name.
    std::this_thread::sleep_for(50ms);
    connection.send("lback?code=a&st");
    std::this_thread::sleep_for(50ms);
    connection.send("ate=b HTTP/1.1\r\n\r\n");
    EXPECT_EQ(connection.answer(), page_answer);
    auto result = reader.result();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, (OAuthCallback { "a", "b" }));
}

TEST(OAuthCallback, RequestLineIsCutAt8192Bytes)
{
    CallbackReader reader;
    std::string head = "GET /oauth/mcp/callback?state=s&code=";
    std::string request = head + std::string(9000, 'c') + " HTTP/1.1\r\n\r\n";
    BrowserConnection connection(reader.port);
    connection.send(request);
    EXPECT_EQ(connection.answer(), page_answer);
    auto result = reader.result();
    ASSERT_TRUE(result) << result.error().message;
    // The head is 37 bytes long, so 8192 - 37 = 8155 of the 9000 characters remain in the code.
    // The state stands before the code in the request so that the cut cannot remove it.
    EXPECT_EQ(result->code, std::string(8192 - head.size(), 'c'));
}

TEST(OAuthCallback, SilentConnectionsDoNotHoldUpTheCallback)
{
    CallbackReader reader;
    // A speculative connection that is closed unused, and one left open.
    {
        // Closing without a byte does not end the sign-in, unlike a blank request line, which the
        // table expects to fail as malformed.
        BrowserConnection unused(reader.port);
    }
    BrowserConnection idle(reader.port);
    EXPECT_TRUE(reader.still_waiting());
    EXPECT_EQ(reader.exchange(request_for("/oauth/mcp/callback?code=a&state=b")), page_answer);
    auto result = reader.result();
    ASSERT_TRUE(result) << result.error().message;
    // The idle connection is closed with the listener.
    EXPECT_EQ(idle.answer(), "");
}

TEST(OAuthCallback, WaitIsBounded)
{
    // The whole wait is 200 ms while one connection may take 10 s, so the idle connection would
    // hold the result back if its own limit counted instead.
    CallbackReader reader(mcp_callback_target, std::nullopt, { 200ms, 10s });
    BrowserConnection idle(reader.port);
    auto result = reader.result();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), KorvaneError::backend("Timed out waiting for the MCP sign-in to finish in the browser."));
    EXPECT_FALSE(accepts_connections(reader.port));
    EXPECT_EQ(idle.answer(), "");
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

// The body is 75 bytes through the body tag, 68 of text and 14 of closing tags, which gives 157.
std::string const mismatch_answer
    = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\n"
      "Content-Length: 157\r\nConnection: close\r\n\r\n"
      "<!doctype html><html><body style=\"font-family: sans-serif; padding: 24px;\">"
      "This response does not belong to the sign-in Korvane is waiting for.</body></html>";

TEST(OAuthCallback, MismatchAnswerIsTheFixedPage)
{
    EXPECT_EQ(state_mismatch_answer(), mismatch_answer);
}

// Any process on the machine can reach the listener: while a state is
// awaited, only the redirect that carries it ends the sign-in.
TEST(OAuthCallback, OnlyTheAwaitedStateEndsTheWait)
{
    struct Case {
        char const* name;
        std::string request;
        std::string answer;
    };
    // With a state awaited, even the bad target and the one-word request line leave the wait
    // running, whereas the table above expects both to end it. The bad target also gets the
    // mismatch page here in place of the closing page.
    for (auto const& c : std::vector<Case> {
             { "wrong_state", request_for("/oauth/mcp/callback?code=forged&state=other"), mismatch_answer },
             { "no_state", request_for("/oauth/mcp/callback?code=forged"), mismatch_answer },
             { "error_without_state", request_for("/oauth/mcp/callback?error=access_denied"), mismatch_answer },
             { "state_differing_in_case", request_for("/oauth/mcp/callback?code=forged&state=S"), mismatch_answer },
             { "target_that_is_no_url", request_for(":99999/oauth/mcp/callback?code=a&state=s"), mismatch_answer },
             { "not_http", "GET\r\n\r\n", "" },
         }) {
        SCOPED_TRACE(c.name);
        // A new reader for each case, since the genuine redirect at the end of the case uses it
        // up.
        CallbackReader reader(mcp_callback_target, "s");
        EXPECT_EQ(reader.exchange(c.request), c.answer);
        EXPECT_TRUE(reader.still_waiting());
        EXPECT_EQ(reader.exchange(request_for("/oauth/mcp/callback?code=real&state=s")), page_answer);
        auto result = reader.result();
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(*result, (OAuthCallback { "real", "s" }));
    }

    // The provider's own refusal carries the state, and ends the sign-in.
    CallbackReader reader(mcp_callback_target, "s");
    EXPECT_EQ(reader.exchange(request_for("/oauth/mcp/callback?error=access_denied&state=s")), page_answer);
    auto result = reader.result();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "MCP authorization failed: access_denied");
}

TEST(OAuthCallback, IdleConnectionsNeverKeepTheBrowserOut)
{
    CallbackReader reader(mcp_callback_target, "s");
    // Forty connections that start a request line and never finish it.
    std::vector<std::unique_ptr<BrowserConnection>> idle;
    for (int i = 0; i < 40; ++i) {
        // Held by pointer, so each descriptor keeps a single owner when the vector grows; copying
        // a BrowserConnection would leave two objects closing the same one.
        idle.push_back(std::make_unique<BrowserConnection>(reader.port));
        ASSERT_TRUE(idle.back()->connected);
        idle.back()->send("GET /oauth/mcp/call");
    }
    // The unfinished requests may each take 10 s, as long as the whole wait, so reading
    // connections strictly one after another would run out of time before reaching this one.
    EXPECT_EQ(reader.exchange(request_for("/oauth/mcp/callback?code=real&state=s")), page_answer);
    auto result = reader.result();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, (OAuthCallback { "real", "s" }));
}

TEST(OAuthCallback, AConnectionPastItsReadDeadlineIsDropped)
{
    // 100 ms for one connection against 10 s for the sign-in: the slow client is dropped long
    // before the wait or its own receive time-out ends.
    CallbackReader reader(mcp_callback_target, "s", { 10s, 100ms });
    BrowserConnection slow(reader.port);
    slow.send("GET /oauth/mcp/callback?code=");
    // Closed by the reader without an answer, while the wait goes on.
    EXPECT_TRUE(slow.closed_without_answer());
    EXPECT_TRUE(reader.still_waiting());
    EXPECT_EQ(reader.exchange(request_for("/oauth/mcp/callback?code=real&state=s")), page_answer);
    ASSERT_TRUE(reader.result());
}

} // namespace
} // namespace korvane
