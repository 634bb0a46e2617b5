/*
 * Runs the updater against a local HTTP server and a throwaway executable, from the manifest
 * request to the restart. UpdaterFlow points the configuration at the server, offer() publishes a
 * manifest with its package, and the tests then check, install and look at the directory. Some use
 * the free functions, which are handed the update; others use Updater, which remembers the one its
 * last check found. Refused installs must leave the old program as the directory's only entry.
 */
#include "fakes/fake_opener.h"
#include "fakes/fake_window_host.h"
#include "lib/command_table.h"
#include "lib/commands/shell.h"
#include "lib/updater/exec_restarter.h"
#include "lib/updater/updater.h"
#include "lib/updater/updater_fixtures.h"
#include "support/loopback_server.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane::updater {
namespace {

namespace fs = std::filesystem;

// Serves canned answers by path and counts requests. Tests set answers from their own thread while
// the server calls respond(), so the map is touched only under the mutex.
class UpdateHost {
public:
    struct Answer {
        int status { 200 };
        std::string body;
        // Bytes actually sent before the connection drops; the Content-Length still announces the whole body.
        std::optional<std::size_t> cut_at {};
        // When false, the body goes out without a Content-Length, and the client has no size to
        // compare with what arrived.
        bool announce_length { true };
    };

    UpdateHost()
        : m_server([this](testing::RecordedRequest const& request) { return respond(request); })
    {
    }

    std::string url(std::string const& path) const { return m_server.origin() + path; }

    void answer(std::string const& path, Answer answer)
    {
        std::lock_guard lock(m_mutex);
        m_answers[path] = std::move(answer);
    }

    // Counts requests that got an error answer too, so 0 means the path was never asked for.
    int hits(std::string const& path) const
    {
        auto requests = m_server.requests();
        return static_cast<int>(std::count_if(
            requests.begin(), requests.end(), [&](auto const& request) { return request.target == path; }));
    }

private:
    testing::Answer respond(testing::RecordedRequest const& request)
    {
        // The answer is copied out under the lock and the reply built after it is released. A path
        // with no answer set gets this 404.
        Answer answer { 404, "not found" };
        {
            std::lock_guard lock(m_mutex);
            if (auto found = m_answers.find(request.target); found != m_answers.end())
                answer = found->second;
        }
        auto reply = testing::Answer::text(answer.status, answer.body, "application/octet-stream");
        // Without a Content-Length, closing the connection is what ends the body.
        reply.close_after = true;
        reply.add_content_length = answer.announce_length;
        if (answer.cut_at) {
            reply.fault = testing::Answer::Fault::DropMidBody;
            reply.body_bytes_before_fault = *answer.cut_at;
        }
        return reply;
    }

    std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
    // Declared last, so it is built after the mutex and the map and destroyed before them; its
    // handler uses both.
    testing::LoopbackServer m_server;
};

class RecordingRestarter final : public AppRestarter {
public:
    Result<void, std::string> restart() override
    {
        ++restarts;
        return {};
    }
    int restarts { 0 };
};

fs::path fresh_directory(std::string const& name)
{
    char const* root = std::getenv("KORVANE_TEST_TMP");
    // The process id keeps parallel test runs apart, and the removal below clears what an earlier
    // process with the same id left behind.
    auto directory = fs::path(root ? root : fs::temp_directory_path().string())
        / ("updater-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(directory);
    fs::create_directories(directory);
    return directory;
}

std::string read_file(fs::path const& path)
{
    // A file that can't be opened reads as an empty string, so a missing program shows up as a
    // mismatch with the expected text.
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void write_file(fs::path const& path, std::string const& contents)
{
    // The temporary stream closes at the end of the statement, so the contents are on disk before
    // the caller goes on.
    std::ofstream(path, std::ios::binary) << contents;
}

class UpdaterFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        directory = fresh_directory(::testing::UnitTest::GetInstance()->current_test_info()->name());
        executable = directory / "korvane";
        write_file(executable, old_program);
        // Mode 0750. The install test expects the same mode on the new program, which shows that
        // it is carried over from the old one.
        fs::permissions(executable, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        config.endpoint = server.url("/latest.json");
        config.public_key = key.config_text();
        config.current_version = "1.7.1";
        config.target = "linux-x86_64";
        config.executable = executable;
        config.manifest_timeout_ms = 5'000;
    }

    // The package is served at /korvane-1.8.0 whatever `version` says. An answer without a body
    // gets the new program, so `{}` means a good download, while { 404, "gone" } keeps its own
    // body.
    void offer(std::string const& version, std::string const& signature, UpdateHost::Answer package = {})
    {
        if (package.body.empty())
            package.body = new_program;
        server.answer("/latest.json", { 200, manifest_json(version, server.url("/korvane-1.8.0"), signature) });
        server.answer("/korvane-1.8.0", package);
    }

    // Nothing installed: the old program is in place and no staged download is left.
    void expect_untouched()
    {
        EXPECT_EQ(read_file(executable), old_program);
        std::size_t entries = 0;
        for ([[maybe_unused]] auto const& entry : fs::directory_iterator(directory))
            ++entries;
        // The one entry is the executable. A test that puts other files here has to remove them
        // before this call.
        EXPECT_EQ(entries, 1u);
    }

    std::string const old_program = "#!/bin/sh\necho 1.7.1\n";
    // A runnable script that writes "restarted" to the path in its first argument, so a test can
    // see that it ran.
    std::string const new_program = "#!/bin/sh\necho restarted > \"$1\"\n";
    TestKey key = TestKey::generate(1);
    UpdateHost server;
    fs::path directory;
    fs::path executable;
    UpdaterConfig config;
};

// Runs the task on the caller's thread before post() returns and drops the second task. A
// dispatched command has thus replied by the time dispatch() is back, and the test needs no
// waiting.
class InlineExecutor final : public TaskExecutor {
public:
    bool post(WorkerTask task, WorkerTask) override
    {
        task();
        return true;
    }
};

// The page hears the offer as its record writes it, members in declaration
// order, and nothing of the package.
TEST_F(UpdaterFlow, TheCheckCommandAnswersTheOfferAsItsRecord)
{
    offer("1.8.0", key.manifest_signature(new_program));
    RecordingRestarter restarter;
    Updater updater(config, restarter);
    testing::FakeWindowHost window;
    testing::FakeOpener opener;
    InlineExecutor serial;
    InlineExecutor pool;
    CommandTable table { serial, pool };
    register_shell_commands(table, ShellCommandContext { window, opener, updater, restarter });

    std::optional<CommandReply> reply;
    table.dispatch("plugin:updater|check", nlohmann::json::object(), [&](CommandReply r) { reply = std::move(r); });
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(
        reply->text, R"({"version":"1.8.0","currentVersion":"1.7.1","notes":"Fixes.","date":"2025-06-01T10:00:00Z"})");
}

TEST_F(UpdaterFlow, NewerVersionInstallsAndRestarts)
{
    offer("1.8.0", key.manifest_signature(new_program));
    RecordingRestarter restarter;
    Updater updater(config, restarter);

    // The check stores what it found inside the Updater; download_and_install() takes no argument
    // and works from that.
    auto found = updater.check();
    ASSERT_TRUE(found.has_value()) << found.error();
    ASSERT_TRUE(found->has_value());

    auto installed = updater.download_and_install();
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(read_file(executable), new_program);
    auto mode = fs::status(executable).permissions();
    EXPECT_EQ(mode, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // One entry means the download's staging file is gone as well.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);

    ASSERT_TRUE(updater.restart().has_value());
    EXPECT_EQ(restarter.restarts, 1);
    // The installed update is consumed; a second install has nothing to do.
    EXPECT_FALSE(updater.download_and_install().has_value());
}

TEST_F(UpdaterFlow, LegacySignatureInstallsToo)
{
    // The signed comment has to agree with the offer: version 1.7.2 as in the manifest, and file
    // korvane-1.8.0 as in the package's address.
    offer("1.7.2", key.manifest_signature(new_program, false, "1.7.2"));
    auto found = check_for_update(config);
    ASSERT_TRUE(found.has_value() && found->has_value());
    ASSERT_TRUE(download_and_install(config, **found).has_value());
    EXPECT_EQ(read_file(executable), new_program);
}

TEST_F(UpdaterFlow, SameOrOlderVersionOffersNothing)
{
    // "1.7.1+rebuild" equals the running 1.7.1 because build metadata doesn't count, and
    // "1.7.1-rc.3" ranks below it. Having no update is a success with an empty value, not an
    // error.
    for (auto version : { "1.7.1", "1.7.1+rebuild", "1.7.0", "1.7.1-rc.3", "0.9.9" }) {
        offer(version, key.manifest_signature(new_program));
        auto found = check_for_update(config);
        ASSERT_TRUE(found.has_value()) << version << ": " << found.error();
        EXPECT_FALSE(found->has_value()) << version;
    }
    // Status 204 is the server's own way to say there is no update, so its empty body isn't parsed
    // as a manifest.
    server.answer("/latest.json", { 204, "" });
    auto none = check_for_update(config);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(server.hits("/korvane-1.8.0"), 0);
    expect_untouched();
}

TEST_F(UpdaterFlow, ManifestErrorsFailTheCheck)
{
    struct Case {
        char const* name;
        UpdateHost::Answer answer;
    };
    // These must be errors and not "no update", or a broken server would look like an up-to-date
    // program. The last one announces the full length but sends 20 bytes.
    for (auto const& [name, answer] : std::vector<Case> {
             { "server error", { 500, "oops" } },
             { "missing", { 404, "no" } },
             { "not JSON", { 200, "<html>" } },
             { "no package for this platform",
                 { 200,
                     R"({"version":"1.8.0","platforms":{"darwin-aarch64":{"url":"http://x","signature":"c2ln"}}})" } },
             { "cut short", { 200, manifest_json("1.8.0", "http://x", "c2ln"), 20 } },
         }) {
        server.answer("/latest.json", answer);
        EXPECT_FALSE(check_for_update(config).has_value()) << name;
    }

    auto unreachable = config;
    unreachable.endpoint = "http://127.0.0.1:1/latest.json";
    EXPECT_FALSE(check_for_update(unreachable).has_value());
    auto file_scheme = config;
    file_scheme.endpoint = "file://" + executable.string();
    EXPECT_FALSE(check_for_update(file_scheme).has_value());
    expect_untouched();
}

TEST_F(UpdaterFlow, BadPackagesNeverInstall)
{
    // Its id matches the configured key's, so this case gets past an id comparison and has to fail
    // on the signature.
    auto stranger = TestKey::generate(1); // same key id as the configured key
    auto other_id = TestKey::generate(2);
    // The program is 32 bytes, so 16 are sent. With the length announced the transfer is visibly
    // short; without it the signature has to catch the missing half.
    auto half = new_program.size() / 2;
    struct Case {
        char const* name;
        std::string signature;
        UpdateHost::Answer package;
    };
    for (auto const& c : std::vector<Case> {
             { "unsigned", "", {} },
             { "signature not base64", "%%%", {} },
             { "signature of other bytes", key.manifest_signature("#!/bin/sh\nrm -rf ~\n"), {} },
             { "legacy signature of other bytes", key.manifest_signature("#!/bin/sh\nrm -rf ~\n", false), {} },
             // A validly signed older release offered as a newer one.
             { "signed for an older version", key.manifest_signature(new_program, true, "1.7.0"), {} },
             { "signed for another file", key.manifest_signature(new_program, true, "1.8.0", "korvane-1.8.0-darwin"),
                 {} },
             { "comment without a version",
                 base64_text(key.signature_file(new_program, true, "timestamp:1\tfile:korvane-1.8.0")), {} },
             { "comment naming two versions",
                 base64_text(key.signature_file(
                     new_program, true, "timestamp:1\tfile:korvane-1.8.0\tversion:1.7.0\tversion:1.8.0")),
                 {} },
             { "comment without a file",
                 base64_text(key.signature_file(new_program, true, "timestamp:1\tversion:1.8.0")), {} },
             { "signed by another key with our key id", stranger.manifest_signature(new_program), {} },
             { "signed by another key", other_id.manifest_signature(new_program), {} },
             { "truncated with length announced", key.manifest_signature(new_program), { 200, new_program, half } },
             { "truncated without length", key.manifest_signature(new_program), { 200, new_program, half, false } },
             { "package missing", key.manifest_signature(new_program), { 404, "gone" } },
         }) {
        offer("1.8.0", c.signature, c.package);
        auto found = check_for_update(config);
        // The check passes even with a bad signature, since it reads only the manifest. The
        // refusal belongs to the install, after the download.
        ASSERT_TRUE(found.has_value() && found->has_value()) << c.name;
        auto installed = download_and_install(config, **found);
        EXPECT_FALSE(installed.has_value()) << c.name;
        expect_untouched();
    }
}

TEST_F(UpdaterFlow, PackageSchemeMustBeHttp)
{
    auto local = directory / "local-package";
    write_file(local, new_program);
    // Built by hand, so the install gets this address without a check before it.
    UpdateInfo update { "1.8.0", "1.7.1", std::nullopt, std::nullopt, "file://" + local.string(),
        key.manifest_signature(new_program) };
    EXPECT_FALSE(download_and_install(config, update).has_value());
    // Removed first because expect_untouched() allows a single entry.
    fs::remove(local);
    expect_untouched();
}

TEST_F(UpdaterFlow, InstallWithoutCheckIsRefused)
{
    RecordingRestarter restarter;
    Updater updater(config, restarter);
    EXPECT_FALSE(updater.download_and_install().has_value());
    // The second way to have nothing pending: the check succeeds but finds the running version.
    offer("1.7.1", key.manifest_signature(new_program));
    ASSERT_TRUE(updater.check().has_value());
    EXPECT_FALSE(updater.download_and_install().has_value());
    expect_untouched();
}

TEST_F(UpdaterFlow, FailedCheckForgetsThePendingUpdate)
{
    RecordingRestarter restarter;
    Updater updater(config, restarter);
    offer("1.8.0", key.manifest_signature(new_program));
    auto found = updater.check();
    ASSERT_TRUE(found.has_value() && found->has_value());

    // The server withdraws the release; the next check fails.
    server.answer("/latest.json", { 500, "withdrawn" });
    // The failed check must also drop the update found earlier; otherwise the install below would
    // still fetch the withdrawn release.
    EXPECT_FALSE(updater.check().has_value());
    auto installed = updater.download_and_install();
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error(), "No update to install; check for one first.");
    // The refusal comes before any download.
    EXPECT_EQ(server.hits("/korvane-1.8.0"), 0);
    expect_untouched();
}

TEST_F(UpdaterFlow, ExecRestarterRunsTheInstalledExecutable)
{
    offer("1.8.0", key.manifest_signature(new_program));
    auto found = check_for_update(config);
    ASSERT_TRUE(found.has_value() && found->has_value());
    ASSERT_TRUE(download_and_install(config, **found).has_value());

    auto marker = directory / "marker";
    // A successful restart replaces the calling process, so it runs in a child and the test
    // process lives on to inspect the result.
    pid_t child = ::fork();
    if (child == 0) {
        // The marker's path becomes the script's first argument. restart() comes back only if the
        // exec failed; _exit(99) then reports that without running the test program's exit
        // handlers or the fixture's teardown in the child.
        ExecRestarter restarter(executable, { marker.string() });
        (void)restarter.restart();
        ::_exit(99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 0 is the script's own exit status, where 99 would mean that it never started.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(marker), "restarted\n");
}

} // namespace
} // namespace korvane::updater
