#pragma once

#include "shell/staged_parts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace korvane::shell {

// The app-scheme requests that bring a large call's byte arrays ahead of the
// call, a piece at a time (see bridge_script.h). Each piece's body is read
// off the main thread; the main loop only files it. Main thread only.
class StagingChannel {
public:
    explicit StagingChannel(std::string const& nonce);
    ~StagingChannel();
    StagingChannel(StagingChannel const&) = delete;
    StagingChannel& operator=(StagingChannel const&) = delete;

    // True for a request to one of the channel's paths, which it then answers;
    // `from_page` says the request comes from the app's own page in its web view.
    bool serve(WebKitURISchemeRequest* request, bool from_page);

    // The arrays of the staging a call names (see StagedParts::take).
    std::optional<std::vector<std::vector<std::uint8_t>>> take(
        std::string const& id, std::vector<std::size_t> const& lengths);

    // Forgets every staging: the document that made them is gone.
    void clear();

private:
    struct PieceRead;
    void open_staging(WebKitURISchemeRequest* request, std::string const& name, std::string const& lengths);
    void read_piece(WebKitURISchemeRequest* request, std::string id, char const* offset, char const* length);
    static void on_piece_read(GObject* source, GAsyncResult* result, gpointer data);

    std::string const& m_nonce;
    StagedParts m_parts;
    // Pending reads end with the channel.
    GCancellable* m_cancellable;
};

} // namespace korvane::shell
