#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The paths the shell reported as dropped on the window during this run.
// Dropped files are read only from here, so the page cannot make the native
// side read any other file by naming it. Thread-safe: the shell records drops
// on its main thread, the command reads on the command thread.
class DroppedFileRegistry {
public:
    // Called by the shell for every drop, with the paths as it reports them
    // to the page.
    void record_drop(std::vector<std::string> const& paths);

    // True when `path` was reported, byte for byte.
    bool was_dropped(std::string_view path) const;

private:
    mutable std::mutex m_mutex;
    std::set<std::string, std::less<>> m_paths;
};

} // namespace korvane
