#pragma once

// The loopback side of a desktop sign-in (RFC 8252): a listener on
// 127.0.0.1 at a port the system picks, and the reader of the browser's one
// redirect to it.

#include "base/file_descriptor.h"
#include "korvane/error.h"
#include "platform/result.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvane {

// Fixed per flow: the provider's name in messages, the host written into the
// redirect URI and the path the redirect must have.
struct OAuthCallbackTarget {
    std::string_view provider_name;
    std::string_view redirect_host;
    std::string_view callback_path;
};

inline constexpr OAuthCallbackTarget mcp_callback_target { "MCP", "localhost", "/oauth/mcp/callback" };
inline constexpr OAuthCallbackTarget microsoft_callback_target { "Microsoft", "localhost",
    "/oauth/microsoft/callback" };

// The page the browser shows after the redirect.
inline constexpr std::string_view callback_page
    = "<!doctype html><html><body style=\"font-family: sans-serif; padding: 24px;\">"
      "You can close this window.</body></html>";

// The whole answer to the redirect, headers and page.
std::string callback_answer();

// The page for a redirect to the callback path that does not carry the state
// of the sign-in under way (another page's or a local process's request).
inline constexpr std::string_view state_mismatch_page
    = "<!doctype html><html><body style=\"font-family: sans-serif; padding: 24px;\">"
      "This response does not belong to the sign-in Korvane is waiting for.</body></html>";

// The whole answer to such a redirect: 400 with that page.
std::string state_mismatch_answer();

// The answer to a request for any other path (a favicon, a stray request).
inline constexpr std::string_view not_found_answer
    = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// How long the reader waits for the redirect before the sign-in fails.
inline constexpr std::chrono::milliseconds default_callback_wait = std::chrono::minutes(5);

// How long one connection may take to send its request line before it is
// dropped. A browser sends it at once; a connection that dawdles only holds a slot.
inline constexpr std::chrono::milliseconds default_request_line_wait = std::chrono::seconds(5);

struct CallbackWait {
    std::chrono::milliseconds total { default_callback_wait };
    std::chrono::milliseconds per_connection { default_request_line_wait };
};

// A listening socket; closed when dropped.
class OAuthListener {
public:
    OAuthListener() = default;
    OAuthListener(FileDescriptor socket, std::uint16_t port)
        : m_socket(std::move(socket))
        , m_port(port)
    {
    }

    int fd() const { return m_socket.get(); }
    std::uint16_t port() const { return m_port; }
    bool is_open() const { return m_socket.is_open(); }
    void close() { m_socket.reset(); }

private:
    FileDescriptor m_socket;
    std::uint16_t m_port { 0 };
};

struct BoundOAuthListener {
    OAuthListener listener;
    std::string redirect_uri;
};

// "http://" host ":" port path; without the path when it is "/".
std::string oauth_redirect_uri(OAuthCallbackTarget const& target, std::uint16_t port);

// Binds 127.0.0.1:0 and builds the redirect URI for the port it got.
Result<BoundOAuthListener, KorvaneError> bind_oauth_listener(OAuthCallbackTarget const& target);

struct OAuthCallback {
    std::string code;
    std::string state;

    bool operator==(OAuthCallback const&) const = default;
};

// Waits for the browser's redirect to the target's callback path and returns
// its code and state. Connections that send nothing, or no whole request line
// within `wait.per_connection`, are dropped; when every slot is taken the
// oldest connection makes room for a new one, so idle connections cannot
// keep the browser out. Requests for other paths get a 404 and, when
// `expected_state` is given, a redirect with any other state (or none) gets
// the mismatch page and a request that is not HTTP is dropped; the wait goes
// on after each. The first request for the
// callback path with the expected state gets the page and ends the wait, as
// does `wait.total` running out. The listener and every connection are
// closed on every path.
Result<OAuthCallback, KorvaneError> receive_oauth_callback(OAuthListener listener, OAuthCallbackTarget const& target,
    std::optional<std::string> const& expected_state, CallbackWait wait = {});

} // namespace korvane
