/*
 * Answers app-scheme requests from memory: finish_with_text wraps its string as bytes and passes
 * them to finish_with_bytes, which streams them with their exact size stated.
 */
#include "shell/scheme_response.h"

#include "shell/engine_handles.h"

#include <utility>

namespace korvane::shell {

void finish_with_bytes(WebKitURISchemeRequest* request, GBytes* body, char const* content_type)
{
    auto stream = GObjectPtr<GInputStream>(g_memory_input_stream_new_from_bytes(body));
    auto response = GObjectPtr<WebKitURISchemeResponse>(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
    webkit_uri_scheme_response_set_content_type(response.get(), content_type);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_with_text(WebKitURISchemeRequest* request, std::string text, char const* content_type)
{
    // The bytes point into this string without copying it, so it lives on the heap and is deleted
    // when their last reference goes.
    auto* kept = new std::string(std::move(text));
    auto bytes = BytesPtr(g_bytes_new_with_free_func(
        kept->data(), kept->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, kept));
    finish_with_bytes(request, bytes.get(), content_type);
}

} // namespace korvane::shell
