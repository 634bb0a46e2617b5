#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace korvane::bridge {

// Large answers of large calls, kept for the page to take by a script
// message: the engine hands a script-message reply to the page in well under
// half the time it takes to hand over a scheme response of the same size.
// Main thread only.
class HeldAnswers {
public:
    // Bounds on what is kept for a page that does not take its answers.
    static constexpr std::size_t default_max_bytes = std::size_t(256) << 20;
    static constexpr std::size_t max_answers = 64;

    explicit HeldAnswers(std::size_t max_bytes = default_max_bytes)
        : m_max_bytes(max_bytes)
    {
    }

    // Keeps `answer` under `id`; false (the answer not kept) over the bounds.
    bool hold(std::string id, std::string& answer);

    // The answer kept under `id`, once.
    std::optional<std::string> take(std::string const& id);

    // Forgets every answer (the document that would take them is gone).
    void clear();

private:
    std::map<std::string, std::string> m_answers;
    std::size_t m_max_bytes;
    std::size_t m_bytes { 0 };
};

} // namespace korvane::bridge
