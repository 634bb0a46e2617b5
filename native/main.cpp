#include "lib/assets/asset_store.h"
#include "shell/shell_app.h"

#include <cstring>
#include <thread>

namespace {

// Answers the page's commands until the command table is wired in.
class BootstrapDispatcher final : public korvane::CommandDispatcher {
public:
    void dispatch(std::string name, nlohmann::json args, korvane::ReplyCallback reply) override
    {
        std::thread([name = std::move(name), args = std::move(args), reply = std::move(reply)] {
            if (name == "greet" && args.contains("name") && args["name"].is_string()) {
                reply(korvane::CommandReply::success(
                    "Hello, " + args["name"].get<std::string>() + "! You've been greeted from the native side."));
                return;
            }
            reply(korvane::CommandReply::failure("Command " + name + " not found"));
        }).detach();
    }
};

}

int main(int argc, char** argv)
{
    korvane::shell::ShellOptions options;
    options.application_id = "dev.korvane.Desktop";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0)
            options.automation = true;
    }
    korvane::AssetStore assets(korvane::embedded_asset_tables());
    BootstrapDispatcher dispatcher;
    korvane::shell::ShellApplication app(options, assets, dispatcher);
    // GApplication treats unknown options as errors; pass only the program name and URLs.
    std::vector<char*> shell_args { argv[0] };
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-')
            shell_args.push_back(argv[i]);
    }
    return app.run(static_cast<int>(shell_args.size()), shell_args.data());
}
