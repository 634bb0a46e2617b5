#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvane::bridge {

// The byte arrays of large calls, received in pieces before the call itself:
// the page sends a file a piece at a time, so that no request holds its main
// thread for the whole file, and the call then names the staging that holds
// its bytes. Main thread only.
class StagedParts {
public:
    // Bounds on what may be held at once: room for the composer's three
    // uploads and a file drop, each of the bridge's largest call.
    static constexpr std::size_t max_bytes = std::size_t(256) << 20;
    static constexpr std::size_t max_stagings = 64;

    enum class Opened {
        Yes,
        // The lengths sum to more than one call may carry.
        TooLarge,
        // Taking it would hold more than the bounds above.
        Full,
    };
    // Opens the staging `id` for byte arrays of these lengths, in order.
    Opened open(std::string id, std::vector<std::size_t> const& lengths);

    // Adds a piece at `offset` into the arrays laid end to end. Pieces come in
    // order: one that does not start where the last ended, or that goes past
    // the stated lengths, is refused and ends the staging.
    bool append(std::string const& id, std::size_t offset, std::span<std::uint8_t const> piece);

    // Ends the staging and gives its arrays when it holds every byte of the
    // `lengths` it was opened with; nothing otherwise. An id is taken once.
    std::optional<std::vector<std::vector<std::uint8_t>>> take(
        std::string const& id, std::vector<std::size_t> const& lengths);

    // Forgets every staging (the document that sent them is gone).
    void clear();

    std::size_t held_bytes() const { return m_stated_bytes; }

private:
    struct Staging {
        std::vector<std::size_t> lengths;
        std::vector<std::vector<std::uint8_t>> parts;
        std::size_t received { 0 };
        std::size_t total { 0 };
    };
    void erase(std::map<std::string, Staging>::iterator at);

    std::map<std::string, Staging> m_stagings;
    // The stated size of every open staging, counted when it opens: its
    // memory is reserved then.
    std::size_t m_stated_bytes { 0 };
};

} // namespace korvane::bridge
