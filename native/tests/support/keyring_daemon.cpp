/*
 * Gives the test process a private session bus with a real keyring daemon on it, plus a scripted
 * prompter that can be started, swapped and stopped. The first call that needs the daemon sets it
 * all up once: environment variables first, then the bus, then the daemon, since each later step
 * relies on the earlier ones. One static record holds the process ids, the shared log path and the
 * outcome of that set-up. Functions returning a string give an empty one on success and a message
 * otherwise, and readiness is judged by who owns a name on the bus.
 */
#include "support/keyring_daemon.h"

#include "base/glib/glib_handles.h"
#include "base/glib/gobject_ptr.h"
#include "support/test_support.h"

#include <gio/gio.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to each child, so variables set with setenv before a spawn reach the processes started
// after it.
extern char** environ;

namespace korvane::testing {

namespace {

// Children started here; ended when the process exits, so that no daemon
// outlives the test (ctest would wait on it otherwise).
struct Children {
    std::vector<pid_t> pids;
    ~Children()
    {
        // Newest first, so the programs using the bus end before the bus itself. Each one is
        // waited for before the next is signalled.
        for (auto it = pids.rbegin(); it != pids.rend(); ++it) {
            ::kill(*it, SIGTERM);
            ::waitpid(*it, nullptr, 0);
        }
    }
};

Children& children()
{
    static Children running;
    return running;
}

// Starts `argv` with stdin from `stdin_fd` (or /dev/null), stdout to
// `stdout_fd` (or the log) and stderr to the log.
pid_t spawn(std::vector<std::string> const& args, int stdin_fd, int stdout_fd, std::string const& log)
{
    // The pointers refer to the strings in `args`, which outlive the spawn call; the list has to
    // end with a null.
    std::vector<char*> argv;
    for (auto const& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdin_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // File actions run in the order they are added. Standard error is opened before standard
    // output is set up, because without a `stdout_fd` the output becomes a copy of it. Appending
    // lets several children share one log without overwriting each other.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    // Only a child that really started is recorded; a -1 in the list would make the final kill
    // address far more than one process.
    children().pids.push_back(pid);
    return pid;
}

// Asks the bus itself whether the name has an owner. A bus that cannot be reached or a call that
// fails counts as not owned, so a caller waiting for the name simply tries again.
bool name_owned(char const* name)
{
    GError* bus_error = nullptr;
    auto bus = GObjectPtr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error));
    ErrorPtr bus_failure(bus_error);
    if (!bus)
        return false;
    GError* call_error = nullptr;
    auto reply = VariantPtr(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &call_error));
    ErrorPtr call_failure(call_error);
    if (!reply)
        return false;
    // g_variant_get writes a gboolean, which is wider than a C++ bool, so the variable needs this
    // exact type.
    gboolean owned = FALSE;
    g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

// Starts the bus and the daemon (`keyring`), their output going to `log`.
std::string start(std::string& log, pid_t& keyring)
{
    auto dir = make_temp_dir("keyring");
    auto data = dir / "data";
    auto runtime = dir / "run";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    // Set before anything is started, so that failure messages and the later children have the
    // path even if a step below fails.
    log = (dir / "daemons.log").string();
    // Both daemons, and anything the bus would activate, keep their files here.
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The machine's own prompter is never activated, to show a dialog nobody answers: only the stand-in
    // prompts, and without it the keychain has no way to ask.
    auto services = data / "dbus-1" / "services";
    std::filesystem::create_directories(services);
    std::ofstream(services / "org.gnome.keyring.SystemPrompter.service")
        << "[D-BUS Service]\nName=org.gnome.keyring.SystemPrompter\nExec=/bin/false\n";

    int address_pipe[2];
    if (::pipe2(address_pipe, O_CLOEXEC) != 0)
        return "pipe failed";
    pid_t bus = spawn({ "dbus-daemon", "--session", "--nofork", "--print-address=1" }, -1, address_pipe[1], log);
    ::close(address_pipe[1]);
    if (bus < 0) {
        ::close(address_pipe[0]);
        return "dbus-daemon did not start";
    }
    // Reads one byte at a time up to the first newline. If the bus ends without printing, the read
    // reports the end of output, because the parent has already closed its own write end, and the
    // address stays empty.
    std::string address;
    char c;
    while (::read(address_pipe[0], &c, 1) == 1 && c != '\n')
        address += c;
    ::close(address_pipe[0]);
    if (address.empty())
        return "dbus-daemon printed no address (see " + log + ")";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    // The unlock password comes on stdin, then end of input; with it the
    // daemon creates the login keyring, the default collection.
    int password_pipe[2];
    // Close-on-exec matters for the write end: a daemon that inherited it would hold its own input
    // open and never see the end of the password.
    if (::pipe2(password_pipe, O_CLOEXEC) != 0)
        return "pipe failed";
    keyring = spawn(
        { "gnome-keyring-daemon", "--unlock", "--components=secrets", "--foreground" }, password_pipe[0], -1, log);
    ::close(password_pipe[0]);
    std::string_view password = keyring_password;
    bool written = ::write(password_pipe[1], password.data(), password.size()) == static_cast<ssize_t>(password.size());
    ::close(password_pipe[1]);
    if (!written)
        return "could not hand the keyring its password";
    if (keyring < 0)
        return "gnome-keyring-daemon did not start";

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!name_owned("org.freedesktop.secrets")) {
        // Noticing an early exit here saves waiting out the full 15 seconds for a name that can no
        // longer appear.
        if (::waitpid(keyring, nullptr, WNOHANG) == keyring)
            return "gnome-keyring-daemon exited (see " + log + ")";
        if (std::chrono::steady_clock::now() > deadline)
            return "gnome-keyring-daemon never took org.freedesktop.secrets (see " + log + ")";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

// What is known of the running set-up. An empty `failure` means the daemon came up, a process id
// of -1 means there is no such child, and `prompter_answers` holds what the current prompter was
// started with.
struct Started {
    std::string log;
    std::string failure;
    pid_t daemon { -1 };
    pid_t prompter { -1 };
    std::string prompter_answers;
};

Started& keyring()
{
    // Runs the set-up on first use only. A failure is kept too, so later callers get the same
    // message without a second attempt.
    static Started started = [] {
        Started daemon;
        daemon.failure = start(daemon.log, daemon.daemon);
        return daemon;
    }();
    return started;
}

// Waits until `name` is owned (or not), while `child` runs.
std::string await_name(char const* name, bool owned, pid_t child, std::string const& what, std::string const& log)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (name_owned(name) != owned) {
        // The child is checked only when waiting for a name to be taken. When waiting for it to be
        // given up, stop() has already set the id to -1, and waitpid(-1) would reap an unrelated
        // child.
        if (owned && ::waitpid(child, nullptr, WNOHANG) == child)
            return what + " exited (see " + log + ")";
        if (std::chrono::steady_clock::now() > deadline)
            return what + (owned ? " never took " : " never gave up ") + name + " (see " + log + ")";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

// Ends a child started here and waits until it has given up its bus name.
std::string stop(pid_t& child, char const* name, std::string const& what, std::string const& log)
{
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    // The process has been reaped, so its id may be reused by the system; left in the list, it
    // would be signalled again at exit. Resetting `child`, a reference into the record, tells
    // later calls that nothing is running.
    std::erase(children().pids, child);
    child = -1;
    return await_name(name, false, child, what, log);
}

} // namespace

std::string start_keyring_prompter(std::string_view answers)
{
    auto& started = keyring();
    if (!started.failure.empty())
        return started.failure;
    // A prompter started with the same answers is kept. Different answers need a new process,
    // because they are handed over on its command line.
    if (started.prompter >= 0 && started.prompter_answers == answers)
        return {};
    if (started.prompter >= 0) {
        // The old prompter has to give up the name first; otherwise the wait below could be
        // satisfied by the old owner instead of the new one.
        auto stopped = stop(started.prompter, "org.gnome.keyring.SystemPrompter", "the stand-in prompter", started.log);
        if (!stopped.empty())
            return stopped;
    }
    // Its stdout goes to the log too: one line per prompt.
    started.prompter = spawn({ "/usr/bin/python3", KORVANE_REPO_ROOT "/e2e/desktop/keyring-prompter.py",
                                 std::string(keyring_password), "0", std::string(answers) },
        -1, -1, started.log);
    if (started.prompter < 0)
        return "the stand-in prompter did not start";
    started.prompter_answers = answers;
    return await_name("org.gnome.keyring.SystemPrompter", true, started.prompter, "the stand-in prompter", started.log);
}

std::string stop_keyring_prompter()
{
    auto& started = keyring();
    if (!started.failure.empty())
        return started.failure;
    // Nothing to stop counts as success, so this can be called whether or not a prompter was
    // started.
    if (started.prompter < 0)
        return {};
    started.prompter_answers.clear();
    return stop(started.prompter, "org.gnome.keyring.SystemPrompter", "the stand-in prompter", started.log);
}

// Reads the log from the start on each call. The bus and the daemon write there as well, so only
// lines equal to `line` as a whole are counted.
std::size_t prompter_lines(std::string_view line)
{
    std::ifstream log(keyring().log);
    std::size_t count = 0;
    for (std::string text; std::getline(log, text);)
        count += text == line ? 1 : 0;
    return count;
}

// `seen` is the count taken before the action that should cause the line: with 2 lines already
// there, this returns once a third appears. Earlier prompts therefore do not satisfy the wait.
std::string await_prompter_line(std::string_view line, std::size_t seen)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (prompter_lines(line) <= seen) {
        if (std::chrono::steady_clock::now() > deadline)
            return "the stand-in prompter never wrote \"" + std::string(line) + "\" (see " + keyring().log + ")";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

std::string restart_keyring_daemon_locked()
{
    auto& started = keyring();
    if (!started.failure.empty())
        return started.failure;
    // The bus and the data folder stay as they were, so the new daemon finds the keyrings the
    // first one created. The name must be free before it starts, or the last wait could see the
    // old owner.
    auto stopped = stop(started.daemon, "org.freedesktop.secrets", "gnome-keyring-daemon", started.log);
    if (!stopped.empty())
        return stopped;
    // Without --unlock and its password it loads the keyrings on disk locked.
    started.daemon = spawn({ "gnome-keyring-daemon", "--components=secrets", "--foreground" }, -1, -1, started.log);
    if (started.daemon < 0)
        return "gnome-keyring-daemon did not start again";
    return await_name("org.freedesktop.secrets", true, started.daemon, "gnome-keyring-daemon", started.log);
}

std::string start_keyring_daemon()
{
    return keyring().failure;
}

// Unlike the functions above, this does not set anything up: it uses the session bus named by the
// environment, so start_keyring_daemon() has to have succeeded first.
std::string lock_default_collection()
{
    GError* raw_error = nullptr;
    auto bus = GObjectPtr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    if (!bus)
        return std::string("no session bus: ") + ErrorPtr(raw_error)->message;
    // The alias path stands for whichever collection is the default, so its real name is not
    // needed. The "^ao" format turns this null-terminated array into a list of object paths.
    char const* collections[] = { "/org/freedesktop/secrets/aliases/default", nullptr };
    auto reply = VariantPtr(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.secrets",
        "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", collections),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw_error));
    // The temporary ErrorPtr owns the error until the end of the statement, by which time the
    // message has been copied into the string.
    if (!reply)
        return std::string("the keychain did not lock: ") + ErrorPtr(raw_error)->message;
    return "";
}

} // namespace korvane::testing
