/*
 * Opens a sign-in page by trying one launcher after another until one reports success. The address
 * first passes the opener's link rule, and its normalized form is what each launcher receives.
 * Commands are spawned directly, without a shell, and waited for; each failure adds a line to a
 * shared list of attempts, which becomes part of the final error if nothing worked.
 */
#include "lib/oauth/browser.h"

#include "lib/commands/shell.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace korvane {

namespace {

// PowerShell reads the address from this variable: put into the command
// text, an address holding `$(...)` or a quote would run as script.
constexpr std::string_view powershell_url_variable = "KORVANE_SIGN_IN_URL";

std::string os_error(int error)
{
    return std::error_code(error, std::system_category()).message();
}

// What follows "exited with status": the exit code alone, or the signal that ended it.
std::string wait_status_text(int status)
{
    // The exit code and the signal are packed into one status, so each may be read only after its
    // own test. A child killed by signal 9 gives "signal: 9 (SIGKILL)"; a signal without a known
    // abbreviation gives the number alone.
    if (WIFEXITED(status))
        return std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        char const* name = sigabbrev_np(signal);
        return "signal: " + std::to_string(signal) + (name ? " (SIG" + std::string(name) + ")" : std::string());
    }
    return "wait status: " + std::to_string(status);
}

// The process environment with `variables` set over it.
std::vector<std::string> launch_environment(std::vector<LaunchVariable> const& variables)
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        bool replaced = false;
        // The '=' must follow the name directly, so setting WSLENV does not drop an inherited
        // variable such as WSLENV_OTHER.
        for (auto const& [name, value] : variables)
            replaced = replaced || (text.starts_with(name) && text.size() > name.size() && text[name.size()] == '=');
        if (!replaced)
            entries.emplace_back(text);
    }
    // Inherited entries of the same name were left out above, so the new value is not shadowed by
    // an older duplicate.
    for (auto const& [name, value] : variables)
        entries.push_back(name + "=" + value);
    return entries;
}

// Under WSL only the variables that WSLENV names reach a Windows program.
std::string wslenv_with(std::string_view name)
{
    // The names are separated by colons: "A:B" becomes "A:B:" and the new name, while an unset or
    // empty list becomes the name alone, with no stray colon.
    char const* current = std::getenv("WSLENV");
    if (!current || !*current)
        return std::string(name);
    return std::string(current) + ":" + std::string(name);
}

} // namespace

// Runs the program to its end and returns true only for exit code 0, so the caller blocks
// meanwhile. On failure one text is added to `attempts`; on success the list is unchanged.
bool try_launch_command(std::string const& program, std::vector<std::string> const& arguments,
    std::vector<std::string>& attempts, std::vector<LaunchVariable> const& variables)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // `envp` points into these strings, so the list must be complete before the pointers are taken
    // and must live until the spawn returns.
    std::vector<std::string> environment = launch_environment(variables);
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The launcher's output is discarded rather than mixed into the program's own; standard input
    // stays inherited.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // Searches PATH for the program and returns the error number itself instead of setting errno.
    int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        attempts.push_back(program + " failed: " + os_error(spawned));
        return false;
    }

    int status = 0;
    // Waiting also reaps the child, so no zombie is left; a wait interrupted by a signal is
    // started again.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            attempts.push_back(program + " failed: " + os_error(errno));
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    attempts.push_back(program + " exited with status " + wait_status_text(status));
    return false;
}

Result<void, KorvaneError> open_browser(std::string_view provider_name, std::string_view url, Opener& opener)
{
    std::string name(provider_name);
    // What may leave the program is the opener's one rule; a sign-in page is a web page besides.
    auto link = opener_link(url);
    if (!link || link->kind != OpenerLink::Kind::Web)
        return KorvaneError::backend(
            "Refusing to open the " + name + " sign-in page: only http and https addresses are opened in the browser.");
    std::string const& href = link->url;

    std::vector<std::string> attempts;
    if (try_launch_command("open", { href }, attempts))
        return {};
    // The opener reports only success or failure, so a fixed text stands in for its reason in the
    // list.
    if (opener.open_url(href))
        return {};
    attempts.push_back("system opener failed: the system did not accept the URL");
    if (try_launch_command("wslview", { href }, attempts))
        return {};
    if (try_launch_command("xdg-open", { href }, attempts))
        return {};
    if (try_launch_command("gio", { "open", href }, attempts))
        return {};
    if (try_launch_command("explorer.exe", { href }, attempts))
        return {};
    std::string variable(powershell_url_variable);
    // The command text holds just the variable's name; the address travels in the environment, and
    // the extended WSLENV lets it cross into Windows.
    if (try_launch_command("powershell.exe", { "-NoProfile", "-Command", "Start-Process -FilePath $env:" + variable },
            attempts, { { variable, href }, { "WSLENV", wslenv_with(variable) } }))
        return {};

    std::string joined;
    for (auto const& attempt : attempts) {
        if (!joined.empty())
            joined += "; ";
        joined += attempt;
    }
    // The error carries the address, so the user can still finish signing in by hand.
    return KorvaneError::backend("Failed to open browser for " + name + " sign-in. Open this URL manually: " + href
        + ". Launch attempts: " + joined);
}

} // namespace korvane
