#include "lib/oauth/oauth_callback.h"

#include "base/text.h"
#include "base/url.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <variant>
#include <vector>

namespace korvane {

namespace {

// A request line longer than this is cut here: whatever arrived is parsed.
constexpr std::size_t request_limit = 8192;
// Browsers open a few speculative connections; past this many at once the
// oldest is dropped for the newest.
constexpr std::size_t max_pending_connections = 16;
// How long, and how much, an answered connection is drained before it is closed.
constexpr std::chrono::milliseconds linger { 1000 };
constexpr std::size_t linger_limit = 64 * 1024;

std::string os_error(int error)
{
    return std::error_code(error, std::system_category()).message();
}

using Clock = std::chrono::steady_clock;

class Connection {
public:
    Connection(FileDescriptor socket, Clock::time_point deadline)
        : deadline(deadline)
        , m_socket(std::move(socket))
    {
    }

    int fd() const { return m_socket.get(); }
    void close() { m_socket.reset(); }

    // Sends all of `bytes`; the error number on failure.
    std::optional<int> send_all(std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t n = ::send(m_socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return std::nullopt;
    }

    // Ends an answered connection: the write side first, then whatever the
    // browser still sends is read and dropped before closing, since closing
    // with unread input resets the connection and the browser may lose the answer.
    void finish()
    {
        ::shutdown(m_socket.get(), SHUT_WR);
        auto const until = std::chrono::steady_clock::now() + linger;
        std::size_t drained = 0;
        while (drained < linger_limit) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd waiting { m_socket.get(), POLLIN, 0 };
            if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[4096];
            ssize_t n = ::recv(m_socket.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                break;
            drained += static_cast<std::size_t>(n);
        }
        close();
    }

    std::string request;
    // When the request line must have arrived.
    Clock::time_point deadline;

private:
    FileDescriptor m_socket;
};

// The first line of the request (without its line end), split on Unicode white space.
std::vector<std::string> request_line_pieces(std::string_view bytes)
{
    std::string text = to_utf8_lossy(bytes);
    std::string_view line = text;
    auto end = line.find('\n');
    if (end != std::string_view::npos) {
        line = line.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
    }
    std::vector<std::string> pieces;
    std::string piece;
    std::size_t offset = 0;
    while (offset < line.size()) {
        char32_t c = next_code_point(line, offset);
        if (is_unicode_whitespace(c)) {
            if (!piece.empty())
                pieces.push_back(std::exchange(piece, {}));
            continue;
        }
        append_utf8(piece, c);
    }
    if (!piece.empty())
        pieces.push_back(std::move(piece));
    return pieces;
}

struct KeepWaiting { };
using RequestOutcome = std::variant<KeepWaiting, Result<OAuthCallback, KorvaneError>>;

RequestOutcome failed(std::string message)
{
    return Result<OAuthCallback, KorvaneError>(KorvaneError::backend(std::move(message)));
}

// Answers one complete request. A request for another path is answered 404,
// a redirect without the expected state gets the mismatch page (and a
// request that is not HTTP nothing), and none of them ends the wait;
// everything else does.
RequestOutcome answer_request(
    Connection& connection, OAuthCallbackTarget const& target, std::optional<std::string> const& expected_state)
{
    std::string name(target.provider_name);
    auto pieces = request_line_pieces(connection.request);
    // Nothing is written back to a request that is not HTTP. While a state is
    // awaited it is not the browser's redirect either, and the wait goes on.
    if (pieces.size() < 2) {
        if (expected_state)
            return KeepWaiting {};
        return failed(name + " callback request was malformed");
    }

    auto url = parse_url("http://localhost" + pieces[1]);
    if (url && url->path != target.callback_path) {
        if (!connection.send_all(not_found_answer))
            connection.finish();
        return KeepWaiting {};
    }

    std::optional<std::string> code, state, error;
    if (url) {
        for (auto& [key, value] : parse_form_urlencoded(url->query.value_or(""))) {
            if (key == "code")
                code = std::move(value);
            else if (key == "state")
                state = std::move(value);
            else if (key == "error")
                error = std::move(value);
        }
    }
    // Only the redirect that carries this sign-in's state may end it (RFC 6749
    // section 10.12): anyone on this machine can reach the listener.
    if (expected_state && (!url || state != *expected_state)) {
        if (!connection.send_all(state_mismatch_answer()))
            connection.finish();
        return KeepWaiting {};
    }

    if (auto failure = connection.send_all(callback_answer()))
        return failed("Failed to write OAuth callback response: " + os_error(*failure));
    connection.finish();
    if (!url)
        return failed(name + " callback URL was invalid: the request target is not a valid URL");
    // A provider's error wins over a code that came with it.
    if (error)
        return failed(name + " authorization failed: " + *error);
    if (!code || !state)
        return failed(name + " authorization did not return the expected callback parameters.");
    return Result<OAuthCallback, KorvaneError>(OAuthCallback { std::move(*code), std::move(*state) });
}

enum class ReadState {
    Pending,
    Complete,
    // Closed without sending a byte (a speculative connection left unused).
    Empty,
};

// Reads what is there; a request is complete at its first line feed, at the
// size limit or when the peer stops sending.
Result<ReadState, int> read_available(Connection& connection)
{
    char buffer[request_limit];
    std::size_t room = request_limit - connection.request.size();
    ssize_t n = ::recv(connection.fd(), buffer, room, MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            return ReadState::Pending;
        // A reset before the first byte is a speculative connection given up.
        if (connection.request.empty())
            return ReadState::Empty;
        return Result<ReadState, int>(unexpected(errno));
    }
    if (n == 0)
        return connection.request.empty() ? ReadState::Empty : ReadState::Complete;
    auto start = connection.request.size();
    connection.request.append(buffer, static_cast<std::size_t>(n));
    if (connection.request.find('\n', start) != std::string::npos || connection.request.size() >= request_limit)
        return ReadState::Complete;
    return ReadState::Pending;
}

} // namespace

std::string callback_answer()
{
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
    answer += std::to_string(callback_page.size());
    answer += "\r\nConnection: close\r\n\r\n";
    answer += callback_page;
    return answer;
}

std::string state_mismatch_answer()
{
    std::string answer = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
    answer += std::to_string(state_mismatch_page.size());
    answer += "\r\nConnection: close\r\n\r\n";
    answer += state_mismatch_page;
    return answer;
}

std::string oauth_redirect_uri(OAuthCallbackTarget const& target, std::uint16_t port)
{
    std::string uri = "http://" + std::string(target.redirect_host) + ":" + std::to_string(port);
    if (target.callback_path != "/")
        uri += target.callback_path;
    return uri;
}

Result<BoundOAuthListener, KorvaneError> bind_oauth_listener(OAuthCallbackTarget const& target)
{
    std::string name(target.provider_name);
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.is_open())
        return KorvaneError::backend("Failed to start " + name + " callback listener: " + os_error(errno));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(socket.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0
        || ::listen(socket.get(), SOMAXCONN) != 0)
        return KorvaneError::backend("Failed to start " + name + " callback listener: " + os_error(errno));

    sockaddr_in bound {};
    socklen_t length = sizeof bound;
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return KorvaneError::backend("Failed to read " + name + " callback listener port: " + os_error(errno));
    std::uint16_t port = ntohs(bound.sin_port);
    return BoundOAuthListener { OAuthListener(std::move(socket), port), oauth_redirect_uri(target, port) };
}

Result<OAuthCallback, KorvaneError> receive_oauth_callback(OAuthListener listener, OAuthCallbackTarget const& target,
    std::optional<std::string> const& expected_state, CallbackWait wait)
{
    std::string const name(target.provider_name);
    auto const deadline = Clock::now() + wait.total;
    std::vector<Connection> connections;

    while (true) {
        auto const now = Clock::now();
        if (now >= deadline)
            return KorvaneError::backend("Timed out waiting for the " + name + " sign-in to finish in the browser.");
        // Connections whose request line is overdue are dropped.
        std::erase_if(connections, [&](Connection const& connection) { return connection.deadline <= now; });
        auto wake = deadline;
        for (auto const& connection : connections)
            wake = std::min(wake, connection.deadline);
        auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - now);

        std::vector<pollfd> polled;
        polled.push_back({ listener.fd(), POLLIN, 0 });
        for (auto const& connection : connections)
            polled.push_back({ connection.fd(), POLLIN, 0 });
        int ready
            = ::poll(polled.data(), polled.size(), static_cast<int>(std::clamp<long long>(left.count(), 1, 60'000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return KorvaneError::backend("Failed to receive " + name + " callback: " + os_error(errno));

        // Connections first: the one that completes the callback ends the wait.
        for (std::size_t i = 1; i < polled.size(); ++i) {
            if (polled[i].revents == 0)
                continue;
            Connection& connection = connections[i - 1];
            auto state = read_available(connection);
            if (!state)
                return KorvaneError::backend("Failed to read " + name + " callback: " + os_error(state.error()));
            if (*state == ReadState::Empty) {
                connection.close();
                continue;
            }
            if (*state == ReadState::Pending)
                continue;
            auto outcome = answer_request(connection, target, expected_state);
            connection.close();
            if (auto* done = std::get_if<Result<OAuthCallback, KorvaneError>>(&outcome))
                return std::move(*done);
        }
        std::erase_if(connections, [](Connection const& connection) { return connection.fd() < 0; });

        if (polled[0].revents != 0) {
            FileDescriptor accepted(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!accepted.is_open()) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)
                    continue;
                return KorvaneError::backend("Failed to receive " + name + " callback: " + os_error(errno));
            }
            // The newest connection is the likeliest to be the browser's.
            if (connections.size() >= max_pending_connections)
                connections.erase(connections.begin());
            connections.emplace_back(std::move(accepted), Clock::now() + wait.per_connection);
        }
    }
}

} // namespace korvane
