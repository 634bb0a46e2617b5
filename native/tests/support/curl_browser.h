#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace korvane::testing {

// The system browser of a desktop sign-in, played by curl: an `xdg-open` in a
// folder that is the whole PATH while this lives. It logs the URL it is given
// and, like a real opener, returns at once while curl follows the URL and its
// redirects in the background, appending the final page to a file. It goes
// only once every visit it started has ended.
class CurlBrowser {
public:
    CurlBrowser();
    CurlBrowser(CurlBrowser const&) = delete;
    CurlBrowser& operator=(CurlBrowser const&) = delete;
    ~CurlBrowser();

    // The URLs the launcher was started with, oldest first.
    std::vector<std::string> opened_urls() const;

    // The pages received so far, once one holds `text` or the wait ran out.
    std::string wait_for_page(std::string const& text, std::chrono::milliseconds wait = std::chrono::seconds(10)) const;

    // Takes the launcher away: every launcher then fails.
    void remove_launcher();

private:
    std::filesystem::path m_dir;
    std::string m_saved_path;
};

} // namespace korvane::testing
