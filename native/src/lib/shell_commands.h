#pragma once

#include "lib/command_runner.h"
#include "lib/updater/app_restarter.h"
#include "lib/updater/updater.h"
#include "platform/command_dispatcher.h"
#include "platform/opener.h"
#include "platform/window_host.h"

#include <string>
#include <string_view>

namespace korvane {

// Whether the page of window "main" may call this shell command
// ("plugin:<module>|<command>").
bool shell_command_permitted(std::string_view name);

// Whether the opener may open this URL: http, https, mailto and tel only.
bool opener_url_permitted(std::string_view url);

struct ShellCommandContext {
    WindowHost& window;
    Opener& opener;
    updater::Updater& updater;
    updater::AppRestarter& restarter;
};

// The shell's own commands, reached by the page as "plugin:<module>|<command>";
// everything else goes to the application's command table.
class AppDispatcher final : public CommandDispatcher {
public:
    AppDispatcher(CommandDispatcher& commands, ShellCommandContext context, CommandExecutor& pool)
        : m_commands(commands)
        , m_context(context)
        , m_pool(pool)
    {
    }

    void dispatch_text(std::string name, CommandArgsText args, ReplyCallback reply) override;

    // Runs one shell command on the calling thread.
    CommandReply run_shell_command(std::string_view name, nlohmann::json const& args);

private:
    CommandDispatcher& m_commands;
    ShellCommandContext m_context;
    CommandExecutor& m_pool;
};

} // namespace korvane
