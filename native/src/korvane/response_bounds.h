#pragma once

#include <cstddef>

namespace korvane {

// Which bound a successful answer's body is read under.
enum class ResponseSize {
    // One record: an account, a status, a document's metadata.
    Record,
    // A conversation or a list, which grows with the workspace.
    Workspace,
};

// The most a service answer's body may hold; a successful body past its bound
// fails the request as a transport error instead of filling memory until the
// time-out.
struct ResponseBounds {
    std::size_t record { 8 * 1024 * 1024 };
    // A 50,000-message conversation is about 22.5 MB; this leaves it room to
    // grow almost threefold while a body that never ends still stops early.
    std::size_t workspace { 64 * 1024 * 1024 };
    // An error answer (4xx, 5xx) carries an envelope whose message is cut to
    // 1000 bytes anyway: its body is read this far and taken as it is.
    std::size_t error { 64 * 1024 };

    std::size_t for_success(ResponseSize size) const { return size == ResponseSize::Workspace ? workspace : record; }

    bool operator==(ResponseBounds const&) const = default;
};

} // namespace korvane
