#include "transcription/hub_origin.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <memory>

namespace korvane {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string lower(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part)
{
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value)
        return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

}

bool is_loopback_host(std::string_view host)
{
    std::string name = lower(host);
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
    return false;
}

HubOrigin HubOrigin::hugging_face() { return HubOrigin("https://huggingface.co", false); }

Result<HubOrigin, std::string> HubOrigin::parse(std::string_view text)
{
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url)
        return std::string("out of memory");
    std::string input(text);
    if (curl_url_set(url.get(), CURLUPART_URL, input.c_str(), 0) != CURLUE_OK)
        return "model hub origin is not a URL: " + input;

    std::string scheme = lower(url_part(url.get(), CURLUPART_SCHEME).value_or(""));
    std::string host = url_part(url.get(), CURLUPART_HOST).value_or("");
    std::string path = url_part(url.get(), CURLUPART_PATH).value_or("/");
    if (host.empty())
        return "model hub origin must include a host: " + input;
    if (url_part(url.get(), CURLUPART_USER) || url_part(url.get(), CURLUPART_QUERY)
        || url_part(url.get(), CURLUPART_FRAGMENT) || (path != "/" && !path.empty()))
        return "model hub origin must be only a scheme, host and port: " + input;

    bool plain_http = scheme == "http";
    if (scheme != "https" && !(plain_http && is_loopback_host(host)))
        return "model hub origin must use https (http only for loopback hosts): " + input;

    std::string origin = scheme + "://" + lower(host);
    if (auto port = url_part(url.get(), CURLUPART_PORT))
        origin += ":" + *port;
    return HubOrigin(std::move(origin), plain_http);
}

}
