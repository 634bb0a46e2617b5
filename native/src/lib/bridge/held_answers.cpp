/*
 * Keeps answers by id within a bound on their count and one on their bytes, and gives each out
 * once; m_bytes follows the sum of the kept sizes.
 */
#include "lib/bridge/held_answers.h"

namespace korvane::bridge {

bool HeldAnswers::hold(std::string id, std::string& answer)
{
    // The answer is moved from only past this check, so after false the caller still has it whole.
    if (m_answers.size() >= max_answers || answer.size() > m_max_bytes - m_bytes || m_answers.contains(id))
        return false;
    m_bytes += answer.size();
    m_answers.emplace(std::move(id), std::move(answer));
    return true;
}

std::optional<std::string> HeldAnswers::take(std::string const& id)
{
    auto at = m_answers.find(id);
    if (at == m_answers.end())
        return std::nullopt;
    auto answer = std::move(at->second);
    m_bytes -= answer.size();
    m_answers.erase(at);
    return answer;
}

void HeldAnswers::clear()
{
    m_answers.clear();
    m_bytes = 0;
}

} // namespace korvane::bridge
