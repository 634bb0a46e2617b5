/*
 * Takes in a large call's arrays ahead of it, piece by piece, and gives them up once. A staging is
 * opened with its stated lengths, filled strictly in order, and taken only when whole. The full
 * stated size counts against the shared limit from the opening on, so appending needs no check of
 * that limit.
 */
#include "lib/bridge/staged_parts.h"

#include "lib/bridge/call_limits.h"

#include <algorithm>
#include <cstring>

namespace korvane::bridge {

StagedParts::Opened StagedParts::open(std::string id, std::vector<std::size_t> const& lengths)
{
    std::size_t total = 0;
    for (auto length : lengths) {
        if (length > max_call_bytes - total)
            return Opened::TooLarge;
        total += length;
    }
    // An id already in use is answered as Full too, and the staging it names stays as it was.
    if (m_stagings.contains(id) || m_stagings.size() >= max_stagings || total > max_bytes - m_stated_bytes)
        return Opened::Full;
    Staging staging { lengths, {}, 0, total };
    staging.parts.resize(lengths.size());
    // Reserved, not filled: pages are taken as the pieces arrive.
    for (std::size_t i = 0; i < lengths.size(); ++i)
        staging.parts[i].reserve(lengths[i]);
    m_stated_bytes += total;
    m_stagings.emplace(std::move(id), std::move(staging));
    return Opened::Yes;
}

bool StagedParts::append(std::string const& id, std::size_t offset, std::span<std::uint8_t const> piece)
{
    auto at = m_stagings.find(id);
    if (at == m_stagings.end())
        return false;
    auto& staging = at->second;
    // A repeated, skipped or overlong piece ends the whole staging, so later pieces and the call
    // itself find nothing under the id.
    if (offset != staging.received || piece.size() > staging.total - staging.received) {
        erase(at);
        return false;
    }
    // The piece may run from one array into the next.
    std::size_t start = 0;
    // With lengths {3, 5}, a piece of 4 bytes at offset 2 puts one byte in the first array and
    // three in the second, and received becomes 6. Arrays already full, and empty ones, are
    // stepped over.
    for (std::size_t i = 0; i < staging.parts.size() && !piece.empty(); ++i) {
        auto const length = staging.lengths[i];
        if (offset >= start + length) {
            start += length;
            continue;
        }
        auto& part = staging.parts[i];
        auto const room = std::min(piece.size(), length - part.size());
        part.insert(part.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(room));
        piece = piece.subspan(room);
        offset += room;
        start += length;
    }
    staging.received = offset;
    return true;
}

std::optional<std::vector<std::vector<std::uint8_t>>> StagedParts::take(
    std::string const& id, std::vector<std::size_t> const& lengths)
{
    auto at = m_stagings.find(id);
    if (at == m_stagings.end())
        return std::nullopt;
    // The lengths must match one for one, not just in sum. The staging is used up even when they
    // do not, or when pieces are still due.
    bool const whole = at->second.lengths == lengths && at->second.received == at->second.total;
    auto parts = std::move(at->second.parts);
    erase(at);
    if (!whole)
        return std::nullopt;
    return parts;
}

void StagedParts::clear()
{
    m_stagings.clear();
    m_stated_bytes = 0;
}

void StagedParts::erase(std::map<std::string, Staging>::iterator at)
{
    // The size is given back first, since erasing ends the iterator; it is the stated total, so it
    // holds even after the parts were moved out.
    m_stated_bytes -= at->second.total;
    m_stagings.erase(at);
}

} // namespace korvane::bridge
