#pragma once

#include "platform/result.h"

#include <string>
#include <string_view>

namespace korvane {

// The origin of the model hub that serves "/{repository}/resolve/main/{file}".
// Only https is accepted, except plain http to a loopback host (a local mirror
// or a test hub), so model files never travel unprotected over a network.
class HubOrigin {
public:
    static HubOrigin hugging_face();
    // Accepts "scheme://host[:port]" with an optional trailing "/" and nothing else.
    static Result<HubOrigin, std::string> parse(std::string_view text);

    // Without a trailing "/", e.g. "https://huggingface.co".
    const std::string& text() const { return m_text; }
    bool is_plain_http() const { return m_plain_http; }

private:
    HubOrigin(std::string text, bool plain_http)
        : m_text(std::move(text))
        , m_plain_http(plain_http)
    {
    }

    std::string m_text;
    bool m_plain_http;
};

// localhost, 127.0.0.0/8 and ::1.
bool is_loopback_host(std::string_view host);

} // namespace korvane
