// The program's entry: builds the service client, assembles the shell with its
// stand-ins for the desktop plugins, registers the shared states and the
// command table, builds the application context on its own thread and runs
// the event loop.
#include "base/worker_pool.h"
#include "korvane/service.h"
#include "lib/app_config.h"
#include "lib/app_state.h"
#include "lib/assets/asset_store.h"
#include "lib/audio/audio_diagnostics.h"
#include "lib/command_context.h"
#include "lib/command_install.h"
#include "lib/command_table.h"
#include "lib/commands/refresh_token.h"
#include "lib/deep_links/deep_links.h"
#include "lib/dropped_file_registry.h"
#include "lib/keychain/libsecret_store.h"
#include "lib/printing/print_document.h"
#include "lib/program_end.h"
#include "lib/updater/exec_restarter.h"
#include "lib/updater/updater.h"
#include "lib/updater/updater_config.h"
#include "lib/window_state/window_state.h"
#include "lib/window_state/window_state_control.h"
#include "lib/xdg/xdg_paths.h"
#include "shell/gtk_dialogs.h"
#include "shell/gtk_print_host.h"
#include "shell/gtk_window_host.h"
#include "shell/painting.h"
#include "shell/shell_app.h"
#include "transcription/engine.h"
#include "transcription/hub_origin.h"
#include "transcription/models.h"
#include "transcription/portaudio_host.h"
#include "transcription/state.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <pthread.h>

namespace korvane {

namespace {

// How long the end waits for the calls in flight once they were told to stop.
constexpr std::chrono::seconds shutdown_wait { 3 };

[[noreturn]] void fail_start(std::string const& message)
{
    std::cerr << message << std::endl;
    std::_Exit(101);
}

// What the shell is built from: the window's definition and the page.
struct GeneratedContext {
    shell::ShellOptions options;
    AssetTables assets;
};

GeneratedContext build_generated_context(bool automation)
{
    GeneratedContext context;
    context.options.application_id = std::string(app_config::identifier);
    context.options.window_label = std::string(app_config::main_window_label);
    context.options.title = std::string(app_config::product_name);
    context.options.width = app_config::main_window_width;
    context.options.height = app_config::main_window_height;
    context.options.min_width = app_config::main_window_min_width;
    context.options.min_height = app_config::main_window_min_height;
    context.options.automation = automation;
    context.assets = embedded_asset_tables();
    return context;
}

// The context is built on a thread of its own with an 8 MiB stack, whatever
// stack the process's limit (ulimit -s) gave the main thread, so that a start
// under a small limit builds it as every other start does; the start waits
// for it. A start that cannot make the thread stops with the system's reason.
GeneratedContext build_context_on_thread(bool automation)
{
    struct Job {
        bool automation;
        std::optional<GeneratedContext> context;
    } job { automation, std::nullopt };

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
    pthread_t thread;
    int error = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            pthread_setname_np(pthread_self(), "generated-ctx");
            auto* job = static_cast<Job*>(data);
            try {
                job->context = build_generated_context(job->automation);
            } catch (std::exception const& e) {
                std::cerr << "building the generated context failed: " << e.what() << std::endl;
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        fail_start(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error) + " (error "
            + std::to_string(error) + ")");
    pthread_join(thread, nullptr);
    if (!job.context)
        fail_start("the generated context failed during its creation");
    return std::move(*job.context);
}

// The speech-model hub: KORVANE_SPEECH_HUB_ORIGIN (https, or http on loopback) or the public hub.
HubOrigin speech_hub_origin()
{
    char const* configured = std::getenv("KORVANE_SPEECH_HUB_ORIGIN");
    if (!configured || !*configured)
        return HubOrigin::hugging_face();
    auto parsed = HubOrigin::parse(configured);
    if (parsed)
        return std::move(parsed).value();
    std::cerr << "korvane speech: ignoring KORVANE_SPEECH_HUB_ORIGIN: " << parsed.error() << std::endl;
    return HubOrigin::hugging_face();
}

int run(int argc, char** argv)
{
    // Before any thread starts: the web processes take the choice from the environment.
    shell::choose_painting();

    // Before anything opens the audio layer: its libraries' chatter goes to the debug log.
    route_audio_diagnostics_to_debug_log();

    // The service client first: a bad configuration ends the start before
    // anything touches the display.
    auto service = KorvaneService::from_env();
    if (!service)
        fail_start("failed to initialize Korvane service: " + debug_string(service.error()));

    bool automation = false;
    std::vector<char*> shell_args { argv[0] };
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0)
            automation = true;
        else if (argv[i][0] != '-')
            shell_args.push_back(argv[i]);
    }

    // The opener and the updater: the shell's own commands and the sign-ins
    // use them, so they come before the command table.
    shell::GioOpener opener;
    updater::ExecRestarter restarter(updater::running_executable(), { argv + 1, argv + argc });
    updater::Updater updater(updater::updater_config_from_env(), restarter);

    // The states the commands share.
    AppState app_state(std::move(service).value());
    TranscriptionState transcription_state;

    // The page and its assets, built into the program.
    GeneratedContext context = build_context_on_thread(automation);
    AssetStore assets(context.assets);

    // The command table: every command of the page, the shell's own among them.
    WorkerPool serial { sync_command_workers() };
    WorkerPool pool { async_command_workers() };
    WorkerPool keychain_calls { keychain_call_workers() };
    CommandTable table(serial, pool);
    XdgPaths paths(std::string(app_config::identifier));

    // The window exists only once the loop runs; the shell hands it over.
    // The shell gets the table now and delivers calls only from its loop,
    // after every row is in.
    std::optional<MainWindowStateStore> window_state;
    std::optional<WindowStateCommands> window_state_commands;
    auto created = shell::ShellApplication::create(context.options, assets, table, opener);
    if (!created)
        fail_start(created.error());
    auto app = std::move(created).value();
    WindowHost& window = app->main_window();
    window_state.emplace(paths, window);
    window_state_commands.emplace(*window_state);
    DroppedFileRegistry dropped_files;
    shell::GtkPrintHost print_host;
    shell::GtkDialogs dialogs;
    app->handle_downloads(dialogs);
    DocumentPrinter printer(paths, print_host);
    LibsecretStore keychain;
    RefreshTokenItem refresh_token(keychain, *app, keychain_calls);
    PortAudioHost audio;
    ModelStore models(paths, speech_hub_origin());
    ModelCache model_cache;
    CommandContext command_context { app_state, transcription_state, *window_state_commands, dropped_files, printer,
        dialogs, window, opener, refresh_token, audio, *app, models, model_cache, updater, restarter };
    install_commands(table, command_context);

    // Once the window exists: restore it, save it on changes, react to deep links.
    app->on_setup([&] {
        window_state->suppress_events(true);
        window_state->restore();
        window_state->suppress_events(false);
        window_state->register_persistence();
    });
    app->on_open_urls([&](std::vector<std::string> const& urls) {
        // The links themselves may carry codes; only their count is logged.
        std::cerr << "korvane deep link: received " << urls.size() << " link(s)" << std::endl;
        if (auto notification = deep_link_notification(urls))
            handle_deep_link_urls(window, *notification);
        else
            std::cerr << "korvane deep link: refused" << std::endl;
    });

    // The event loop; the workers stop after it, so no call outlives the states it uses (see end_calls).
    bool workers_ended = true;
    int status = app->run(static_cast<int>(shell_args.size()), shell_args.data(), [&] {
        workers_ended = end_calls(
            keychain, app_state, { &serial, &keychain_calls, &pool }, std::chrono::steady_clock::now() + shutdown_wait);
    });
    if (!workers_ended) {
        std::cerr << "korvane: a call still running at the end was left unfinished" << std::endl;
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

} // namespace

} // namespace korvane

int main(int argc, char** argv)
{
    return korvane::run(argc, argv);
}
