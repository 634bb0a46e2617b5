/*
 * Fills a command table the way the program does, but over fakes and temporary directories, and
 * checks the result from two sides. The rows are compared with written lists: the page's own
 * commands with the catalogue, the shell's commands with the permission list, split by the prefix
 * of the name. A few commands are then run through the table and their replies compared as JSON.
 * The fixture owns everything the commands work on, and its members are declared in the order in
 * which they need each other.
 */
#include "lib/command_install.h"

#include "fakes/fake_audio_host.h"
#include "fakes/fake_print_host.h"
#include "fakes/fake_window_host.h"
#include "korvane/service_call.h"
#include "lib/app_state.h"
#include "lib/command_catalogue.h"
#include "lib/command_table.h"
#include "lib/commands/refresh_token.h"
#include "lib/commands/shell.h"
#include "lib/commands/window_state.h"
#include "lib/dropped_file_registry.h"
#include "lib/printing/print_document.h"
#include "platform/event_sink.h"
#include "platform/opener.h"
#include "platform/path_service.h"
#include "platform/secret_store.h"
#include "support/test_support.h"
#include "transcription/engine.h"
#include "transcription/hub_origin.h"
#include "transcription/models.h"
#include "transcription/state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <iterator>
#include <map>
#include <set>

using nlohmann::json;

namespace korvane {
namespace {

// Stands in for the real window state, answers what the test sets and logs the calls in order. The
// log has no lock: a test reads it only after the replies have come, when the commands are done
// with it.
class RecordingWindowState final : public MainWindowStateControl {
public:
    bool restore_main_window_state() override
    {
        calls.push_back("restore");
        return restore_answer;
    }
    bool save_main_window_state() override
    {
        calls.push_back("save");
        return save_answer;
    }
    void set_main_window_state_persistence(bool enabled) override
    {
        // The flag goes into the logged text, so one list shows both the order of the calls and
        // what was passed.
        calls.push_back(enabled ? "persist on" : "persist off");
    }

    bool restore_answer { false };
    bool save_answer { true };
    std::vector<std::string> calls;
};

// Puts the three directories under one temporary root made with the object, so the printer and the
// model store do not touch the user's own files.
class TempPaths final : public PathService {
public:
    std::filesystem::path app_config_dir() const override { return root / "config"; }
    std::filesystem::path app_data_dir() const override { return root / "data"; }
    std::filesystem::path app_cache_dir() const override { return root / "cache"; }

    std::filesystem::path root = testing::make_temp_dir("installed-commands");
};

// Refuses each address, so no test can start a browser.
class RefusingOpener final : public Opener {
public:
    bool open_url(std::string const&) override { return false; }
};

// Answers each request for an entry with an error, which keeps the tests away from the system's
// real secret storage.
class NoKeychain final : public SecretStore {
public:
    Result<std::unique_ptr<SecretEntry>, std::string> entry(
        SecretItemName, SecretPromptListener&, SecretCallsAtEnd) override
    {
        return std::string("no keychain");
    }
};

class NoRestarter final : public updater::AppRestarter {
public:
    Result<void, std::string> restart() override { return std::string("no restart here"); }
};

class DroppingEvents final : public EventSink {
public:
    void emit(std::string const&, std::string) override { }
};

// The service starts on a loopback address, which the base URL test later expects to find
// unchanged after a refused call. The check is an EXPECT because an ASSERT cannot be used in a
// function that returns a value.
AppState make_app_state()
{
    auto service = KorvaneService::create(KorvaneConfig { "http://127.0.0.1:9/v1", "", 5000 });
    EXPECT_TRUE(service.has_value());
    return AppState(std::move(service).value());
}

class InstalledCommandsTest : public ::testing::Test {
protected:
    // The members below are all built before this body runs, so the table and the context are
    // ready to use here.
    InstalledCommandsTest() { install_commands(table, context); }

    // Sends one command through the table and waits for its reply, which makes the worker threads
    // look synchronous to a test. The promise is shared with the callback, so it stays alive while
    // set_value is still finishing on the worker, even if this function has already returned.
    CommandReply call(std::string name, json args)
    {
        auto promise = std::make_shared<std::promise<CommandReply>>();
        auto future = promise->get_future();
        table.dispatch(
            std::move(name), std::move(args), [promise](CommandReply reply) { promise->set_value(std::move(reply)); });
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return future.get();
    }

    // Members are built from here downwards and destroyed in reverse, so each one may use only
    // those above it.
    AppState app_state = make_app_state();
    TranscriptionState transcription;
    RecordingWindowState window_state;
    DroppedFileRegistry dropped_files;
    TempPaths paths;
    testing::FakePrintHost print_host;
    testing::FakeDialogs dialogs;
    DocumentPrinter printer { paths, print_host };
    testing::FakeWindowHost window;
    RefusingOpener opener;
    NoKeychain keychain;
    testing::FakeAudioHost audio;
    DroppingEvents events;
    ModelStore models { paths, HubOrigin::hugging_face() };
    ModelCache model_cache;
    NoRestarter restarter;
    updater::Updater updater { updater::default_updater_config(), restarter };
    WorkerPool keychain_calls { keychain_call_workers() };
    RefreshTokenItem refresh_token { keychain, events, keychain_calls };
    // Comes after all the objects it is given; moving one of those below this line would hand over
    // something not yet built.
    CommandContext context { app_state, transcription, window_state, dropped_files, printer, dialogs, window, opener,
        refresh_token, audio, events, models, model_cache, updater, restarter };
    // Both pools stand below the context and above the table, so at the end the table goes first,
    // then the pools, and only then what the commands work on.
    WorkerPool serial { sync_command_workers() };
    WorkerPool pool { async_command_workers() };
    CommandTable table { serial, pool };
};

bool is_shell_row(CommandRow const* row)
{
    return row->name.starts_with(shell_command_prefix);
}

// The shell's rows that read members of their arguments; the others read none.
std::map<std::string, std::vector<std::string>> const keys_of_shell_rows {
    { "plugin:window|set_size", { "width", "height" } },
    { "plugin:window|set_min_size", { "width", "height" } },
    { "plugin:opener|open_url", { "url" } },
};

// The rows of the page's own commands; the shell's rows follow the permission table instead.
std::vector<CommandRow const*> service_rows(CommandTable const& table)
{
    std::vector<CommandRow const*> out;
    for (CommandRow const* row : table.rows()) {
        if (!is_shell_row(row))
            out.push_back(row);
    }
    return out;
}

std::map<std::string_view, testing::CatalogueEntry const*> catalogue_by_name()
{
    // A repeated name is not inserted again, so a duplicate makes this map smaller than the
    // catalogue.
    std::map<std::string_view, testing::CatalogueEntry const*> out;
    for (auto const& entry : testing::command_catalogue())
        out.emplace(entry.name, &entry);
    return out;
}

// The totals are written out as numbers so that a row lost or added by accident is noticed. They
// have to be changed together with the catalogue.
TEST(CommandCatalogue, HoldsTheWholeCommandSet)
{
    auto const& entries = testing::command_catalogue();
    EXPECT_EQ(entries.size(), 98u);
    EXPECT_EQ(catalogue_by_name().size(), 98u) << "a name appears twice";
    std::size_t async = 0;
    std::size_t with_token = 0;
    for (auto const& entry : entries) {
        async += entry.async;
        bool token_anywhere = false;
        // Looks through the whole list and not just at its front, so a token in second place is
        // found and then fails the check below. It also means front() is reached only when the
        // list has at least one argument.
        for (auto const& arg : entry.args)
            token_anywhere = token_anywhere || arg.key == "accessToken";
        // The access token, where a command takes it, is always read first.
        if (token_anywhere) {
            ++with_token;
            EXPECT_EQ(entry.args.front().key, "accessToken") << entry.name;
        }
        EXPECT_GE(entry.name.size(), 5u);
        EXPECT_LE(entry.name.size(), 47u);
    }
    EXPECT_EQ(async, 11u);
    EXPECT_EQ(with_token, 70u);
}

// Goes from the rows to the catalogue, so it finds wrong or unknown rows; a command without a row
// is left to the next test.
TEST_F(InstalledCommandsTest, EveryRowMatchesItsCatalogueEntry)
{
    auto catalogue = catalogue_by_name();
    for (CommandRow const* row : service_rows(table)) {
        SCOPED_TRACE(row->name);
        auto it = catalogue.find(row->name);
        ASSERT_NE(it, catalogue.end()) << "not a command of the page";
        testing::CatalogueEntry const& entry = *it->second;
        EXPECT_EQ(row->mode == CommandMode::Async, entry.async);
        // Has to stop the test on a mismatch, since the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(row->args.size(), entry.args.size());
        for (std::size_t i = 0; i < entry.args.size(); ++i) {
            EXPECT_EQ(row->args[i].key, entry.args[i].key);
            EXPECT_EQ(row->args[i].kind, entry.args[i].kind);
        }
    }
}

TEST_F(InstalledCommandsTest, HoldsExactlyTheCatalogue)
{
    // Sets are sorted, as set_difference requires of both its inputs. Taking the difference both
    // ways makes a failure print the names concerned.
    std::set<std::string_view> installed;
    for (CommandRow const* row : service_rows(table))
        installed.insert(row->name);
    std::set<std::string_view> catalogue;
    for (auto const& entry : testing::command_catalogue())
        catalogue.insert(entry.name);

    std::vector<std::string_view> missing;
    std::set_difference(
        catalogue.begin(), catalogue.end(), installed.begin(), installed.end(), std::back_inserter(missing));
    std::vector<std::string_view> extra;
    std::set_difference(
        installed.begin(), installed.end(), catalogue.begin(), catalogue.end(), std::back_inserter(extra));
    EXPECT_EQ(missing, std::vector<std::string_view> {}) << "commands the page may call that have no row";
    EXPECT_EQ(extra, std::vector<std::string_view> {}) << "rows the page has no command for";
    // The sets above hide a row installed twice, but the plain count does not.
    EXPECT_EQ(service_rows(table).size(), testing::command_catalogue().size());
}

TEST_F(InstalledCommandsTest, HoldsARowForEveryPermittedShellCommand)
{
    // These sets own their strings, because the permitted names are joined with the prefix in
    // temporaries that are gone at once.
    std::set<std::string> installed;
    for (CommandRow const* row : table.rows()) {
        if (!is_shell_row(row))
            continue;
        installed.insert(row->name);
        // They may wait on the window or the network: never where calls arrive.
        EXPECT_EQ(row->mode, CommandMode::Async) << row->name;
        std::vector<std::string> keys;
        for (auto const& arg : row->args)
            keys.push_back(arg.key);
        auto listed = keys_of_shell_rows.find(row->name);
        // A row not listed above has to read no keys, so a shell command that gains an argument
        // fails here until it is listed.
        EXPECT_EQ(keys, listed == keys_of_shell_rows.end() ? std::vector<std::string> {} : listed->second) << row->name;
    }
    std::set<std::string> permitted;
    for (std::string_view command : permitted_shell_commands())
        permitted.insert(std::string(shell_command_prefix) + std::string(command));
    EXPECT_EQ(installed, permitted);
}

TEST_F(InstalledCommandsTest, WindowStateCommandsAnswerTheirBooleansAndNull)
{
    // Restore answers false on purpose: the reply must still be ok, with false as its value.
    window_state.restore_answer = false;
    window_state.save_answer = true;
    struct {
        char const* name;
        char const* args;
        bool ok;
        json value;
    } const cases[] = {
        { "korvane_restore_main_window_state", "{}", true, false },
        { "korvane_save_main_window_state", "{\"enabled\":7}", true, true },
        { "korvane_set_main_window_state_persistence", "{\"enabled\":false}", true, nullptr },
        { "korvane_set_main_window_state_persistence", "{\"enabled\":null}", false,
            "invalid args `enabled` for command `korvane_set_main_window_state_persistence`: invalid type: null, "
            "expected a boolean" },
        { "korvane_set_main_window_state_persistence", "{\"enabled\":true}", true, nullptr },
    };
    // The cases share one window state and run in order. The stray key sent with save is ignored,
    // while null for enabled is refused before the window state is reached, so five cases leave
    // four logged calls.
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args);
        CommandReply reply = call(c.name, json::parse(c.args));
        EXPECT_EQ(reply.ok, c.ok);
        EXPECT_EQ(reply.value(), c.value);
    }
    // The refused call changed nothing.
    EXPECT_EQ(window_state.calls, (std::vector<std::string> { "restore", "save", "persist off", "persist on" }));
}

TEST_F(InstalledCommandsTest, SetBaseUrlAnswersNullOrTheServiceError)
{
    CommandReply refused = call("korvane_set_base_url", json { { "baseUrl", "http://example.test/api" } });
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value(),
        json::parse(
            R"({"code":"backend_error","message":"Enter the base URL only, without a path, query, or hash","status":null})"));
    {
        // The block lets go of the lock before the next command has to change the same service.
        auto guard = lock_korvane(app_state);
        ASSERT_TRUE(guard.has_value());
        EXPECT_EQ((*guard)->config().base_url, "http://127.0.0.1:9/v1");
    }

    CommandReply changed = call("korvane_set_base_url", json { { "baseUrl", "http://example.test:8080" } });
    EXPECT_TRUE(changed.ok);
    EXPECT_EQ(changed.value(), nullptr);
    {
        auto guard = lock_korvane(app_state);
        ASSERT_TRUE(guard.has_value());
        // The port is kept and /v1 is added to what the page sent.
        EXPECT_EQ((*guard)->config().base_url, "http://example.test:8080/v1");
    }

    // The key differs only in the case of two letters, and the answer is a plain string, not the
    // error record seen above.
    CommandReply missing = call("korvane_set_base_url", json { { "baseURL", "http://example.test" } });
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value(),
        "invalid args `baseUrl` for command `korvane_set_base_url`: command korvane_set_base_url missing required key "
        "baseUrl");
}

} // namespace
} // namespace korvane
