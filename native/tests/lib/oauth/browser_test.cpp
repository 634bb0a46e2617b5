/*
 * Runs try_launch_command and open_browser against small shell scripts in a temporary folder that
 * replaces PATH, so a launcher exists only if the test adds it. Each script appends one line to a
 * log, and a recording opener takes the place of the system's. The tests read the order of the
 * attempts from the log, the opener's record and the error text. PATH belongs to the whole
 * process, so the fixture puts the old value back when a test ends.
 */
#include "lib/oauth/browser.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Declines unless a test sets accepts, so by default open_browser goes on to the launchers that
// follow the system opener.
class RecordingOpener final : public Opener {
public:
    bool open_url(std::string const& url) override
    {
        urls.push_back(url);
        return accepts;
    }
    bool accepts { false };
    std::vector<std::string> urls;
};

// A folder of stand-in launchers that is the whole PATH while the test runs;
// each launcher writes its name, arguments and the URL variable to a log.
class LauncherBin : public ::testing::Test {
protected:
    LauncherBin()
        : m_dir(testing::make_temp_dir("launchers"))
        , m_log(m_dir / "log")
    {
        // Copied into a string before setenv, since the pointer from getenv may not outlive a
        // change of the variable.
        char const* path = std::getenv("PATH");
        m_saved_path = path ? path : "";
        ::setenv("PATH", m_dir.c_str(), 1);
    }
    ~LauncherBin() override { ::setenv("PATH", m_saved_path.c_str(), 1); }

    // A launcher that logs its call and ends with `script_end` (for example "exit 3").
    void add_launcher(std::string const& name, std::string const& script_end)
    {
        auto file = m_dir / name;
        // The script names its interpreter by full path and otherwise uses what the shell has
        // built in, as PATH leads to no other tools. The first printf repeats its format for each
        // argument, so "gio open URL" is logged as "gio|open|URL|". The stream is a temporary that
        // closes with this statement; a file still open for writing could not be run.
        std::ofstream(file) << "#!/bin/sh\n"
                            << "printf '%s|' \"" << name << "\" \"$@\" >> '" << m_log.string() << "'\n"
                            << "printf 'env=%s|wslenv=%s\\n' \"$KORVANE_SIGN_IN_URL\" \"$WSLENV\" >> '"
                            << m_log.string() << "'\n"
                            << script_end << "\n";
        fs::permissions(file, fs::perms::owner_all);
    }

    // The log is created by the first launcher that runs, so a missing file reads as no lines and
    // means that nothing was launched.
    std::vector<std::string> log() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_log);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    fs::path m_dir;
    fs::path m_log;

private:
    std::string m_saved_path;
};

using TryLaunchCommand = LauncherBin;

TEST_F(TryLaunchCommand, StatusAndFailureTexts)
{
    add_launcher("ok", "exit 0");
    add_launcher("four", "exit 4");
    // $$ is the script's own process id, so the launcher ends by a signal and has no exit status
    // to report.
    add_launcher("killed", "kill -9 $$");
    add_launcher("terminated", "kill -15 $$");
    // Written without execute permission: it is found on PATH but cannot be started, which must
    // read differently from a program that is missing.
    std::ofstream(m_dir / "plain") << "#!/bin/sh\n";
    struct Case {
        char const* program;
        // The text added to the attempts; none when the launch succeeds.
        char const* attempt;
    };
    Case const cases[] = {
        { "ok", nullptr },
        { "four", "four exited with status 4" },
        { "killed", "killed exited with status signal: 9 (SIGKILL)" },
        { "terminated", "terminated exited with status signal: 15 (SIGTERM)" },
        { "missing", "missing failed: No such file or directory" },
        { "plain", "plain failed: Permission denied" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.program);
        std::vector<std::string> attempts;
        // Success leaves the list of attempts untouched; a failure adds exactly one text to it.
        EXPECT_EQ(try_launch_command(c.program, { "u" }, attempts), c.attempt == nullptr);
        EXPECT_EQ(attempts, c.attempt ? std::vector<std::string> { c.attempt } : std::vector<std::string> {});
    }
}

TEST_F(TryLaunchCommand, ArgumentsArriveAsTheyAreWithoutAShellBetween)
{
    add_launcher("ok", "exit 0");
    std::vector<std::string> attempts;
    // A shell in between would split the first argument at its blank and try to run x for the
    // second.
    EXPECT_TRUE(try_launch_command("ok", { "a b", "$(x)" }, attempts));
    EXPECT_EQ(log(), (std::vector<std::string> { "ok|a b|$(x)|env=|wslenv=" }));
}

using OpenBrowser = LauncherBin;

TEST_F(OpenBrowser, StopsAtTheFirstLauncherThatSucceeds)
{
    // Both launchers would succeed, so the single log line shows that open is tried before
    // xdg-open and that nothing follows a success.
    add_launcher("open", "exit 0");
    add_launcher("xdg-open", "exit 0");
    RecordingOpener opener;
    EXPECT_TRUE(open_browser("MCP", "https://auth.example/authorize?state=s", opener));
    EXPECT_EQ(log(), (std::vector<std::string> { "open|https://auth.example/authorize?state=s|env=|wslenv=" }));
    EXPECT_TRUE(opener.urls.empty());
}

TEST_F(OpenBrowser, SystemOpenerComesSecond)
{
    // There is no open in the folder, so the first attempt fails and the opener takes the address.
    // xdg-open is present, but its turn never comes.
    add_launcher("xdg-open", "exit 0");
    RecordingOpener opener;
    opener.accepts = true;
    EXPECT_TRUE(open_browser("MCP", "http://auth.example/a", opener));
    EXPECT_EQ(opener.urls, (std::vector<std::string> { "http://auth.example/a" }));
    EXPECT_TRUE(log().empty());
}

TEST_F(OpenBrowser, WhenAllFailTheMessageListsEveryAttemptInOrder)
{
    // Of the seven attempts only these three find a script. The others fail in their own way, so
    // the message lists seven attempts and the log has three lines.
    add_launcher("wslview", "exit 1");
    add_launcher("gio", "exit 4");
    add_launcher("powershell.exe", "exit 2");
    RecordingOpener opener;
    std::string url = "https://auth.example/authorize?q=\"$(id)\"&x=`y`";
    auto opened = open_browser("Microsoft", url, opener);
    ASSERT_FALSE(opened);
    // The URL as the URL module writes it (quotes and back-ticks percent-encoded).
    std::string href = "https://auth.example/authorize?q=%22$(id)%22&x=`y`";
    EXPECT_EQ(opened.error(),
        KorvaneError::backend("Failed to open browser for Microsoft sign-in. Open this URL manually: " + href
            + ". Launch attempts: open failed: No such file or directory; "
              "system opener failed: the system did not accept the URL; "
              "wslview exited with status 1; "
              "xdg-open failed: No such file or directory; "
              "gio exited with status 4; "
              "explorer.exe failed: No such file or directory; "
              "powershell.exe exited with status 2"));
    // The last line also shows WSLENV, which names the variables WSL passes on to Windows
    // programs; without that entry powershell.exe would not see the address.
    auto lines = log();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "wslview|" + href + "|env=|wslenv=");
    EXPECT_EQ(lines[1], "gio|open|" + href + "|env=|wslenv=");
    // PowerShell gets the address through a variable, never inside its command text.
    EXPECT_EQ(lines[2],
        "powershell.exe|-NoProfile|-Command|Start-Process -FilePath $env:KORVANE_SIGN_IN_URL|env=" + href
            + "|wslenv=KORVANE_SIGN_IN_URL");
}

TEST_F(OpenBrowser, OpensOnlyWebAddresses)
{
    // Launcher and opener would both succeed, so the empty records at the end prove that the
    // refusal comes before either is asked. A tel link is refused here although the open_url
    // command hands such links on.
    add_launcher("open", "exit 0");
    RecordingOpener opener;
    opener.accepts = true;
    for (std::string url : { "file:///etc/passwd", "javascript:alert(1)", "korvane://x", "not a url", "",
             "-a https://x", "mailto:a@b.c", "tel:+1" }) {
        auto opened = open_browser("MCP", url, opener);
        ASSERT_FALSE(opened) << url;
        EXPECT_EQ(opened.error().message,
            "Refusing to open the MCP sign-in page: only http and https addresses are opened in the browser.");
    }
    EXPECT_TRUE(log().empty());
    EXPECT_TRUE(opener.urls.empty());
}

// The address goes as the opener's rule writes it, the manual one included.
TEST_F(OpenBrowser, CredentialsInTheAddressStayBehind)
{
    add_launcher("xdg-open", "exit 0");
    RecordingOpener opener;
    // The opener declines, so the address passes through both the opener and xdg-open, and each
    // must get it without the credentials.
    EXPECT_TRUE(open_browser("MCP", "https://user:pw@auth.example/authorize?state=s", opener));
    EXPECT_EQ(opener.urls, (std::vector<std::string> { "https://auth.example/authorize?state=s" }));
    EXPECT_EQ(log(), (std::vector<std::string> { "xdg-open|https://auth.example/authorize?state=s|env=|wslenv=" }));

    // With no launcher left every attempt fails, and the address offered for opening by hand must
    // lack the user name too.
    fs::remove(m_dir / "xdg-open");
    auto opened = open_browser("MCP", "http://me@auth.example/a", opener);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().message.starts_with(
        "Failed to open browser for MCP sign-in. Open this URL manually: http://auth.example/a. Launch attempts: "))
        << opened.error().message;
}

} // namespace
} // namespace korvane
