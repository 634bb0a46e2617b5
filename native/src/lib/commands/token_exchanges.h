#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace korvane {

// The refreshes and sign-outs of refresh tokens on their way to the server.
// The server spends a token as it answers its refresh and refuses a sign-out
// of a spent one, while the page may ask to sign out with the token it last
// knew of before a refresh's answer has reached it. So a sign-out waits for
// the refreshes out of its token and presents the token they rotated to; and
// a refresh whose token is being signed out waits until the server has heard
// of the sign-out. Any thread.
class TokenExchanges {
public:
    TokenExchanges() = default;
    TokenExchanges(TokenExchanges const&) = delete;
    TokenExchanges& operator=(TokenExchanges const&) = delete;

    // One refresh, from just before it is sent until it is answered; one that
    // ends without `answered` (its call threw) counts as failed.
    class Refresh {
    public:
        Refresh(TokenExchanges& exchanges, std::string presented);
        Refresh(Refresh const&) = delete;
        Refresh& operator=(Refresh const&) = delete;
        ~Refresh();

        // The server's answer: the rotated token, or none when the refresh failed.
        void answered(std::optional<std::string> rotated);

    private:
        TokenExchanges& m_exchanges;
        std::string m_presented;
        bool m_answered { false };
    };

    // One sign-out, from just before it is sent until it is answered.
    class SignOut {
    public:
        SignOut(TokenExchanges& exchanges, std::string asked_for);
        SignOut(SignOut const&) = delete;
        SignOut& operator=(SignOut const&) = delete;
        ~SignOut();

        // The token to present: the last one that the token asked for was
        // rotated to, once every refresh of them that was out has answered.
        std::string const& presented() const { return m_presented; }

    private:
        TokenExchanges& m_exchanges;
        std::string m_presented;
    };

private:
    struct Rotation {
        // The refreshes of the token that have not been answered yet.
        std::size_t out { 0 };
        // What the server last rotated the token to. A later refresh of the
        // same token that fails leaves it: the server spent the token when it
        // answered, and a sign-out of it must still end the rotated login.
        std::optional<std::string> rotated;
    };

    // Answered rotations are remembered for a sign-out that names a token the
    // page held before the answer reached it; only the latest few can be.
    static constexpr std::size_t remembered_rotations = 8;

    void refresh_answered(std::string const& presented, std::optional<std::string> rotated);
    // Drops the rotation of `presented` past the remembered few; under the lock.
    void forget(std::string const& presented);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // By the token presented.
    std::map<std::string, Rotation> m_rotations;
    // The answered ones, oldest first.
    std::deque<std::string> m_answered;
    std::multiset<std::string> m_signing_out;
};

} // namespace korvane
