/*
 * Checks the origin of a model hub and recognises loopback hosts. Parsing refuses a URL in steps,
 * each with its own message, and asks is_loopback_host only when the scheme is http; the stored
 * flag records that plain http was accepted.
 */
#include "transcription/hub_origin.h"

#include "base/url.h"

#include <arpa/inet.h>

namespace korvane {

namespace {

std::string lower(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

} // namespace

bool is_loopback_host(std::string_view host)
{
    std::string name = lower(host);
    // inet_pton takes IPv6 addresses without brackets, so "[::1]" is tested as "::1".
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    if (name == "localhost")
        return true;
    in_addr v4 {};
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    if (inet_pton(AF_INET6, name.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    // Names are not resolved, so any host name other than localhost counts as not loopback.
    return false;
}

HubOrigin HubOrigin::hugging_face()
{
    return HubOrigin("https://huggingface.co", false);
}

Result<HubOrigin, std::string> HubOrigin::parse(std::string_view text)
{
    std::string input(text);
    auto url = parse_url(text);
    if (!url)
        return "model hub origin is not a URL: " + input;
    if (!url->host || url->host->empty())
        return "model hub origin must include a host: " + input;
    if (!url->username.empty() || !url->password.empty() || url->query || url->fragment
        || (url->path != "/" && !url->path.empty()))
        return "model hub origin must be only a scheme, host and port: " + input;

    bool plain_http = url->scheme == "http";
    if (url->scheme != "https" && !(plain_http && is_loopback_host(*url->host)))
        return "model hub origin must use https (http only for loopback hosts): " + input;

    return HubOrigin(*url->origin(), plain_http);
}

} // namespace korvane
