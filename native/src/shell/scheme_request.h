#pragma once

#include "base/glib/gobject_ptr.h"
#include "lib/bridge/large_call.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

namespace korvane::shell {

// A request header, when sent.
std::optional<std::string_view> header_of(WebKitURISchemeRequest* request, char const* name);

// The request's query, percent-decoded; none without one or when it is no
// valid escaping.
std::optional<std::string> decoded_query(WebKitURISchemeRequest* request);

// Where a request to the bridge's paths comes from, for the bridge to decide.
bridge::SchemeCall scheme_call_of(WebKitURISchemeRequest* request, bool from_page);

// A request's body, as a large call reads it.
class RequestBody final : public bridge::CallBody {
public:
    explicit RequestBody(WebKitURISchemeRequest* request);

    // The size of a body that can tell it without being read, or -1.
    std::int64_t stated_size() const;

    // A request without a body reads as an empty one.
    std::optional<std::size_t> read(std::span<std::uint8_t> into) override;

private:
    GObjectPtr<GInputStream> m_stream;
};

} // namespace korvane::shell
