#include "lib/commands/token_exchanges.h"

#include <algorithm>
#include <utility>

namespace korvane {

TokenExchanges::Refresh::Refresh(TokenExchanges& exchanges, std::string presented)
    : m_exchanges(exchanges)
    , m_presented(std::move(presented))
{
    std::unique_lock lock(m_exchanges.m_mutex);
    // A refresh of a token being signed out goes once the server has heard of
    // the sign-out, so the server refuses it rather than rotating a login that
    // the sign-out could no longer end.
    m_exchanges.m_changed.wait(lock, [&] { return !m_exchanges.m_signing_out.contains(m_presented); });
    ++m_exchanges.m_rotations[m_presented].out;
}

TokenExchanges::Refresh::~Refresh()
{
    if (!m_answered)
        m_exchanges.refresh_answered(m_presented, std::nullopt);
}

void TokenExchanges::Refresh::answered(std::optional<std::string> rotated)
{
    m_answered = true;
    m_exchanges.refresh_answered(m_presented, std::move(rotated));
}

void TokenExchanges::refresh_answered(std::string const& presented, std::optional<std::string> rotated)
{
    {
        std::lock_guard lock(m_mutex);
        auto& rotation = m_rotations[presented];
        --rotation.out;
        if (rotated) {
            rotation.rotated = std::move(rotated);
            std::erase(m_answered, presented);
            m_answered.push_back(presented);
            if (m_answered.size() > remembered_rotations) {
                forget(m_answered.front());
                m_answered.pop_front();
            }
        } else if (!rotation.rotated && rotation.out == 0) {
            m_rotations.erase(presented);
        }
    }
    m_changed.notify_all();
}

void TokenExchanges::forget(std::string const& presented)
{
    auto rotation = m_rotations.find(presented);
    if (rotation == m_rotations.end())
        return;
    // A refresh still out keeps its entry: sign-outs of the token wait for it.
    if (rotation->second.out > 0)
        rotation->second.rotated.reset();
    else
        m_rotations.erase(rotation);
}

TokenExchanges::SignOut::SignOut(TokenExchanges& exchanges, std::string asked_for)
    : m_exchanges(exchanges)
    , m_presented(std::move(asked_for))
{
    std::unique_lock lock(m_exchanges.m_mutex);
    // Each remembered rotation is followed once at most, so a server that
    // hands a token back, or back and forth, ends the walk.
    std::set<std::string> followed;
    for (;;) {
        auto rotation = m_exchanges.m_rotations.find(m_presented);
        if (rotation == m_exchanges.m_rotations.end() || followed.contains(m_presented))
            break;
        if (rotation->second.out > 0) {
            m_exchanges.m_changed.wait(lock);
            continue;
        }
        if (!rotation->second.rotated)
            break;
        followed.insert(m_presented);
        m_presented = *rotation->second.rotated;
    }
    m_exchanges.m_signing_out.insert(m_presented);
}

TokenExchanges::SignOut::~SignOut()
{
    {
        std::lock_guard lock(m_exchanges.m_mutex);
        m_exchanges.m_signing_out.erase(m_exchanges.m_signing_out.find(m_presented));
    }
    m_exchanges.m_changed.notify_all();
}

} // namespace korvane
