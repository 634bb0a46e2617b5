#include "shell/scheme_response.h"

#include <utility>

namespace korvane::shell {

void finish_with_bytes(WebKitURISchemeRequest* request, GBytes* body, char const* content_type)
{
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_content_type(response, content_type);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void finish_with_text(WebKitURISchemeRequest* request, std::string text, char const* content_type)
{
    auto* kept = new std::string(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(
        kept->data(), kept->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, kept);
    finish_with_bytes(request, bytes, content_type);
    g_bytes_unref(bytes);
}

} // namespace korvane::shell
