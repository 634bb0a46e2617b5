#pragma once

#include "base/glib/gobject_ptr.h"
#include "lib/bridge/held_answers.h"
#include "lib/bridge/staged_parts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <webkit2/webkit2.h>

namespace korvane::shell {

// The app-scheme requests that bring a large call's byte arrays ahead of the
// call, a piece at a time, and the large answers of large calls, which the
// page takes by a script message (see lib/bridge/call_limits.h). Each piece's body is
// read off the main thread; the main loop only files it. Main thread only.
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

    // What a large call's request is answered with: its envelope, or when that
    // is large, `{"held":"<id>"}` and the envelope kept for the page to take.
    std::string answer_of_call(std::string envelope);

    // The envelope kept under `id`, once.
    std::optional<std::string> take_answer(std::string const& id);

    // Forgets every staging and kept answer: the document of them is gone.
    void clear();

private:
    struct PieceRead;
    void open_staging(WebKitURISchemeRequest* request, std::string const& name, std::string const& lengths);
    void read_piece(WebKitURISchemeRequest* request, std::string id, std::optional<std::string_view> offset,
        std::optional<std::string_view> length);
    static void on_piece_read(GObject* source, GAsyncResult* result, gpointer data);

    std::string const& m_nonce;
    bridge::StagedParts m_parts;
    bridge::HeldAnswers m_answers;
    // Pending reads end with the channel.
    GObjectPtr<GCancellable> m_cancellable;
};

} // namespace korvane::shell
