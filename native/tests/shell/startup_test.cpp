// The real program's start-up: failures before any window, and a normal quit.
#include "korvane/error.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace korvane {
namespace {

using namespace std::chrono_literals;
using Environment = std::map<std::string, std::string>;

struct Outcome {
    int exit_status { -1 }; // -1: did not end in time (then killed)
    std::string out;
    std::string err;
};

// A child process with a chosen environment, its output captured.
class Child {
public:
    Child(std::vector<std::string> argv, Environment const& environment, std::filesystem::path const& cwd)
    {
        int out_pipe[2], err_pipe[2];
        if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        std::vector<std::string> env_text;
        for (auto const& [name, value] : environment)
            env_text.push_back(name + "=" + value);
        std::vector<char*> args, envp;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : env_text)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        m_pid = ::fork();
        if (m_pid == 0) {
            ::setpgid(0, 0);
            ::dup2(out_pipe[1], STDOUT_FILENO);
            ::dup2(err_pipe[1], STDERR_FILENO);
            if (::chdir(cwd.c_str()) != 0)
                ::_exit(126);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        ::close(out_pipe[1]);
        ::close(err_pipe[1]);
        m_drain_out = std::thread([this, fd = out_pipe[0]] { drain(fd, m_out); });
        m_drain_err = std::thread([this, fd = err_pipe[0]] { drain(fd, m_err); });
    }

    ~Child()
    {
        if (!m_reaped) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_drain_out.joinable())
            m_drain_out.join();
        if (m_drain_err.joinable())
            m_drain_err.join();
    }

    bool running()
    {
        if (m_reaped)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_reaped = true;
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return false;
        }
        return true;
    }

    // How often `text` stands in what the child wrote to standard error so far.
    std::size_t count_in_errors(std::string_view text)
    {
        std::lock_guard lock(m_output_lock);
        std::size_t count = 0;
        for (auto at = m_err.find(text); at != std::string::npos; at = m_err.find(text, at + 1))
            ++count;
        return count;
    }

    Outcome wait(std::chrono::milliseconds timeout)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        if (running()) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_reaped = true;
            m_status = -1;
        }
        m_drain_out.join();
        m_drain_err.join();
        return { m_status, m_out, m_err };
    }

private:
    void drain(int fd, std::string& into)
    {
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            std::lock_guard lock(m_output_lock);
            into.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
    }

    int m_pid { -1 };
    bool m_reaped { false };
    int m_status { -1 };
    std::mutex m_output_lock;
    std::string m_out, m_err;
    std::thread m_drain_out, m_drain_err;
};

// The program in a bare environment: no display, no session bus, and its
// own configuration folder and working directory (no korvane.app.json).
Environment bare_environment(std::filesystem::path const& home)
{
    return { { "PATH", "/usr/bin:/bin" }, { "HOME", home.string() }, { "XDG_CONFIG_HOME", (home / "config").string() },
        { "XDG_CACHE_HOME", (home / "cache").string() }, { "XDG_DATA_HOME", (home / "data").string() } };
}

struct FailureCase {
    char const* name;
    Environment variables;
    KorvaneError error;
};

TEST(Startup, AServiceThatCannotBeBuiltStopsWithStatus101BeforeAnyWindow)
{
    auto const scheme = KorvaneError::backend("API_BASE_URL/KORVANE_API_BASE_URL must start with http:// or https://");
    FailureCase const cases[] = {
        { "ftp base URL", { { "API_BASE_URL", "ftp://x" } }, scheme },
        { "second variable", { { "KORVANE_API_BASE_URL", "ws://127.0.0.1:8000" } }, scheme },
        { "first variable wins", { { "API_BASE_URL", "file:///x" }, { "KORVANE_API_BASE_URL", "http://127.0.0.1" } },
            scheme },
        { "blank base URL", { { "API_BASE_URL", "   " } }, scheme },
        { "absolute root", { { "KORVANE_ROOT", "/etc" } },
            KorvaneError::invalid_path("Absolute paths are not allowed") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto home = testing::make_temp_dir("startup-failure");
        auto environment = bare_environment(home);
        environment.insert(c.variables.begin(), c.variables.end());
        auto outcome = Child({ KORVANE_PROGRAM }, environment, home).wait(60s);
        EXPECT_EQ(outcome.exit_status, 101);
        EXPECT_EQ(outcome.err, "failed to initialize Korvane service: " + debug_string(c.error) + "\n");
        EXPECT_EQ(outcome.out, "");
        // Nothing was saved: no window ever existed.
        EXPECT_FALSE(std::filesystem::exists(home / "config"));
    }
}

TEST(Startup, NoDisplayStopsWithStatus101)
{
    auto home = testing::make_temp_dir("startup-no-display");
    auto outcome = Child({ KORVANE_PROGRAM }, bare_environment(home), home).wait(60s);
    EXPECT_EQ(outcome.exit_status, 101);
    EXPECT_EQ(outcome.err, "error while running Korvane application: cannot open display (DISPLAY is not set)\n");
}

// An X server of the test's own, so that no other window is on it.
class OwnDisplay {
public:
    OwnDisplay()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1400x1000x24", "-nolisten", "tcp",
                static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        pollfd p { fds[0], POLLIN, 0 };
        char c;
        while (::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty())
            m_name = ":" + number;
    }
    ~OwnDisplay()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    std::optional<std::string> const& name() const { return m_name; }

private:
    int m_pid { -1 };
    std::optional<std::string> m_name;
};

std::string window_title(Display* display, Window window)
{
    char* title = nullptr;
    std::string text;
    if (XFetchName(display, window, &title) && title)
        text = title;
    if (title)
        XFree(title);
    return text;
}

// A window can go between being listed and being asked about (a second
// instance's, say): the probes take a failed request as "not this window",
// where Xlib's own handler would end the test.
int ignore_x_error(Display*, XErrorEvent*)
{
    return 0;
}
[[maybe_unused]] auto const x_errors_ignored = XSetErrorHandler(ignore_x_error);

// The top-level window whose title begins with "Korvane", if one is mapped.
std::optional<Window> find_program_window(Display* display)
{
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        char* title = nullptr;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable
            && XFetchName(display, children[i], &title) && title) {
            if (std::string_view(title).starts_with("Korvane"))
                found = children[i];
        }
        if (title)
            XFree(title);
    }
    if (children)
        XFree(children);
    return found;
}

// Whether the window shows more than one colour: the web view is blank until
// the page has drawn its first screen.
bool window_shows_page(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.width < 2 || attributes.height < 2)
        return false;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
        static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    unsigned long const first = XGetPixel(image, 0, 0);
    bool varied = false;
    for (int y = 0; y < attributes.height && !varied; y += 4) {
        for (int x = 0; x < attributes.width && !varied; x += 4)
            varied = XGetPixel(image, x, y) != first;
    }
    XDestroyImage(image);
    return varied;
}

// What a window manager sends when the user closes the window.
void request_close(Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

TEST(Startup, ClosingTheWindowQuitsWithStatus0)
{
    OwnDisplay x;
    ASSERT_TRUE(x.name()) << "Xvfb did not start";
    auto home = testing::make_temp_dir("startup-quit");
    auto environment = bare_environment(home);
    environment["DISPLAY"] = *x.name();
    // A session bus of its own: GtkApplication is single-instance per bus.
    Child program({ "/usr/bin/dbus-run-session", "--", KORVANE_PROGRAM }, environment, home);

    Display* display = XOpenDisplay(x.name()->c_str());
    ASSERT_NE(display, nullptr);
    std::optional<Window> window;
    // Bounds for a busy machine, where starting the web process alone can take a minute.
    auto const window_deadline = std::chrono::steady_clock::now() + 120s;
    while (!window && program.running() && std::chrono::steady_clock::now() < window_deadline) {
        std::this_thread::sleep_for(50ms);
        window = find_program_window(display);
    }
    ASSERT_TRUE(window) << "the program showed no window";
    // Close a window whose page has drawn, not one whose web process is still starting.
    bool page_up = false;
    auto const page_deadline = std::chrono::steady_clock::now() + 180s;
    while (!page_up && program.running() && std::chrono::steady_clock::now() < page_deadline) {
        page_up = window_shows_page(display, *window);
        if (!page_up)
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(page_up) << "the page never drew: " << window_title(display, *window);
    request_close(display, *window);
    auto outcome = program.wait(60s);
    XCloseDisplay(display);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    // Nothing is torn down twice or touched after the window is gone.
    EXPECT_EQ(outcome.err.find("CRITICAL"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("WARNING"), std::string::npos) << outcome.err;
}

// Deep links are whatever the starter of the program passed: links that are
// not UTF-8, too long or too many, at start-up and from a second instance, are
// refused and the program goes on.
TEST(Startup, HostileDeepLinksAreRefusedAndTheProgramGoesOn)
{
    OwnDisplay x;
    ASSERT_TRUE(x.name()) << "Xvfb did not start";
    auto home = testing::make_temp_dir("startup-deep-links");
    auto environment = bare_environment(home);
    environment["DISPLAY"] = *x.name();
    auto handed_over = home / "handed-over";
    // The first instance starts with a link that is not UTF-8; once it owns its
    // name, second instances hand over 20,000 links and one link of 100 kB (a
    // single argument cannot be much longer), then a marker file is written.
    std::string const script = R"sh(
        program=$1; shift
        "$program" "$(printf 'korvane://integrations/google/connected\377')" &
        first=$!
        gdbus wait --session --timeout 60 dev.korvane.desktop
        "$program" "$@"
        "$program" "korvane://x/$(head -c 100000 /dev/zero | tr '\0' a)"
        touch handed-over
        wait $first)sh";
    std::vector<std::string> argv { "/usr/bin/dbus-run-session", "--", "/bin/sh", "-c", script, "sh", KORVANE_PROGRAM };
    for (int i = 0; i < 20'000; ++i)
        argv.push_back("korvane://integrations/google/connected");
    Child program(argv, environment, home);

    Display* display = XOpenDisplay(x.name()->c_str());
    ASSERT_NE(display, nullptr);
    // A second instance ends once it has sent its links, before the first has
    // read them: the window closes only after the first has refused all three.
    auto const refused_all = [&] { return program.count_in_errors("korvane deep link: refused") == 3; };
    std::optional<Window> window;
    auto const deadline = std::chrono::steady_clock::now() + 180s;
    while (!(window && std::filesystem::exists(handed_over) && refused_all()) && program.running()
        && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        if (!window)
            window = find_program_window(display);
    }
    ASSERT_TRUE(program.running()) << program.wait(1s).err;
    ASSERT_TRUE(window) << "the program showed no window";
    ASSERT_TRUE(std::filesystem::exists(handed_over)) << "the second instances did not finish";
    ASSERT_TRUE(refused_all()) << program.wait(1s).err;
    request_close(display, *window);
    auto outcome = program.wait(20s);
    XCloseDisplay(display);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    std::size_t refused = 0;
    for (std::size_t at = outcome.err.find("korvane deep link: refused"); at != std::string::npos;
         at = outcome.err.find("korvane deep link: refused", at + 1))
        ++refused;
    EXPECT_EQ(refused, 3u) << outcome.err;
}

} // namespace
} // namespace korvane
