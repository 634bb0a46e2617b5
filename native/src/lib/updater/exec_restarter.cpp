/*
 * Restarts the program by replacing the current process image through execv, so success never
 * returns and every return from restart() carries an error text.
 */
#include "lib/updater/exec_restarter.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace korvane::updater {

ExecRestarter::ExecRestarter(std::filesystem::path executable, std::vector<std::string> arguments)
    : m_executable(std::move(executable))
    , m_arguments(std::move(arguments))
{
}

Result<void, std::string> ExecRestarter::restart()
{
    if (m_executable.empty())
        return std::string("Unable to restart Korvane: the executable is unknown.");
    std::vector<char*> argv;
    auto program = m_executable.string();
    argv.push_back(program.data());
    for (auto& argument : m_arguments)
        argv.push_back(argument.data());
    // execv needs the array to end in a null pointer. The pointers stay valid because program and
    // m_arguments outlive the call.
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    return "Unable to restart Korvane: " + std::string(std::strerror(errno));
}

} // namespace korvane::updater
