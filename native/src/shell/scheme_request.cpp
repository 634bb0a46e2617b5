/*
 * Reads what the bridge needs from an app-scheme request. The free functions take the headers,
 * query and method without touching the body, so a call can be decided on first. RequestBody then
 * hands out the body stream piece by piece, each read going on where the last one stopped.
 */
#include "shell/scheme_request.h"

#include "base/glib/glib_handles.h"
#include "lib/bridge/call_limits.h"

#include <cstring>

namespace korvane::shell {

std::optional<std::string_view> header_of(WebKitURISchemeRequest* request, char const* name)
{
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    char const* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    if (!value)
        return std::nullopt;
    // The view points into the request's headers and must not outlive them.
    return value;
}

std::optional<std::string> decoded_query(WebKitURISchemeRequest* request)
{
    char const* uri = webkit_uri_scheme_request_get_uri(request);
    char const* query = uri ? std::strchr(uri, '?') : nullptr;
    // A bare "?" gives an empty string, not none; "?a%20b" gives "a b".
    auto decoded = GCharPtr(query ? g_uri_unescape_string(query + 1, nullptr) : nullptr);
    if (!decoded)
        return std::nullopt;
    return decoded.get();
}

bridge::SchemeCall scheme_call_of(WebKitURISchemeRequest* request, bool from_page)
{
    char const* method = webkit_uri_scheme_request_get_http_method(request);
    return { from_page, method ? method : "", header_of(request, bridge::nonce_header) };
}

RequestBody::RequestBody(WebKitURISchemeRequest* request)
    : m_stream(webkit_uri_scheme_request_get_http_body(request))
{
}

std::int64_t RequestBody::stated_size() const
{
    auto* stream = m_stream.get();
    if (!stream)
        return 0;
    if (!G_IS_SEEKABLE(stream) || !g_seekable_can_seek(G_SEEKABLE(stream)))
        return -1;
    auto* seekable = G_SEEKABLE(stream);
    goffset at = g_seekable_tell(seekable);
    if (!g_seekable_seek(seekable, 0, G_SEEK_END, nullptr, nullptr))
        return -1;
    goffset size = g_seekable_tell(seekable);
    g_seekable_seek(seekable, at, G_SEEK_SET, nullptr, nullptr);
    // Counts from the current position: at 10 in a stream of 100 this gives 90. The seek back lets
    // read start where it would have.
    return size - at;
}

std::optional<std::size_t> RequestBody::read(std::span<std::uint8_t> into)
{
    if (!m_stream)
        return 0;
    gsize read = 0;
    // Blocks until `into` is full or the body ends, so a smaller count means the end.
    if (!g_input_stream_read_all(m_stream.get(), into.data(), into.size(), &read, nullptr, nullptr))
        return std::nullopt;
    return read;
}

} // namespace korvane::shell
