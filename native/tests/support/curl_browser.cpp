/*
 * Plays a desktop browser with a generated shell script that hands each URL to curl. Script and
 * object communicate only through files in a temporary folder: `opened` gets a line per launch,
 * `pages` the content curl received, and `finished` a line per ended visit. The methods read these
 * files afresh, and the destructor compares the first with the last to know when nothing is still
 * loading.
 */
#include "support/curl_browser.h"

#include "support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace korvane::testing {

namespace fs = std::filesystem;

CurlBrowser::CurlBrowser()
    : m_dir(make_temp_dir("curl-browser"))
{
    fs::create_directories(m_dir / "bin");
    auto launcher = m_dir / "bin" / "xdg-open";
    // PATH will hold only this folder, so curl is named by its full path. The `opened` line is
    // written before the background part starts, so a launch is counted before its visit can
    // finish.
    std::ofstream(launcher) << "#!/bin/sh\n"
                            << "printf '%s\\n' \"$1\" >> '" << (m_dir / "opened").string() << "'\n"
                            << "( /usr/bin/curl -sS -L --noproxy '*' --max-time 30 \"$1\" >> '"
                            << (m_dir / "pages").string() << "' 2>/dev/null; echo >> '" << (m_dir / "finished").string()
                            << "' ) &\n"
                            << "exit 0\n";
    fs::permissions(launcher, fs::perms::owner_all);
    char const* path = std::getenv("PATH");
    m_saved_path = path ? path : "";
    ::setenv("PATH", (m_dir / "bin").c_str(), 1);
}

namespace {

// A file that does not exist yet counts as 0 lines, so a browser that was never launched is torn
// down without waiting.
std::size_t line_count(fs::path const& file)
{
    std::ifstream in(file);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}

} // namespace

// Every visit ends before the browser goes: a page still loading would reach
// the shared server after the next test has cleared its log.
CurlBrowser::~CurlBrowser()
{
    ::setenv("PATH", m_saved_path.c_str(), 1);
    // curl gives up after 30 seconds of its own; this only waits for it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (line_count(m_dir / "finished") < line_count(m_dir / "opened") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::vector<std::string> CurlBrowser::opened_urls() const
{
    std::vector<std::string> urls;
    std::ifstream in(m_dir / "opened");
    for (std::string line; std::getline(in, line);)
        urls.push_back(line);
    return urls;
}

std::string CurlBrowser::wait_for_page(std::string const& text, std::chrono::milliseconds wait) const
{
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        std::ifstream in(m_dir / "pages");
        std::stringstream pages;
        pages << in.rdbuf();
        // The text is looked for before the clock is checked, so even a wait of zero reads the
        // file once.
        if (pages.str().find(text) != std::string::npos || std::chrono::steady_clock::now() >= deadline)
            return pages.str();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void CurlBrowser::remove_launcher()
{
    fs::remove(m_dir / "bin" / "xdg-open");
}

} // namespace korvane::testing
