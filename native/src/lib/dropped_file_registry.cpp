/*
 * Keeps the dropped paths in one mutex-guarded set that grows with each drop; repeated paths
 * collapse into one entry.
 */
#include "lib/dropped_file_registry.h"

namespace korvane {

void DroppedFileRegistry::record_drop(std::vector<std::string> const& paths)
{
    std::lock_guard lock(m_mutex);
    m_paths.insert(paths.begin(), paths.end());
}

bool DroppedFileRegistry::was_dropped(std::string_view path) const
{
    std::lock_guard lock(m_mutex);
    return m_paths.find(path) != m_paths.end();
}

} // namespace korvane
