#pragma once

#include <string>
#include <webkit2/webkit2.h>

namespace korvane::shell {

// Finishes an app-scheme request with `body`, all of it, as a response of
// `content_type`.
void finish_with_bytes(WebKitURISchemeRequest* request, GBytes* body, char const* content_type);

// The same with a text, kept until the engine has read it.
void finish_with_text(WebKitURISchemeRequest* request, std::string text, char const* content_type);

} // namespace korvane::shell
