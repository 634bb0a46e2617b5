// Cost of one command call without the bridge: route the name, read the
// arguments from the call's JSON text, run a trivial handler and write its
// result. "Inline" runs the
// call on the benchmark's thread; "Dispatched" goes through the table to the
// serial command thread and waits for the answer, as a page call does.
#include "lib/command_table.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

using nlohmann::json;

namespace korvane {
namespace {

struct Member {
    std::string email;
    std::string role;
    std::optional<std::string> user_id;

    static constexpr std::string_view record_name = "KnowledgeFolderMemberInput";
    static constexpr auto fields = std::tuple {
        field(&Member::email, "email"),
        field(&Member::role, "role"),
        field(&Member::user_id, "user_id"),
    };
};

void add_rows(CommandTable& table)
{
    table.add(command_row(
        "korvane_set_main_window_state_persistence", CommandMode::Sync, command_args(boolean("enabled")), [](bool) {}));
    // Its text back: 1 MB each way.
    table.add(command_row(
        "korvane_set_base_url", CommandMode::Sync, command_args(text("baseUrl")), [](std::string url) { return url; }));
    table.add(command_row("korvane_read_dropped_files", CommandMode::Sync, command_args(string_list("paths")),
        [](std::vector<std::string> paths) { return paths.size(); }));
    table.add(command_row("korvane_knowledge_folder_create", CommandMode::Sync,
        command_args(text("accessToken"), text("name"), record_list<Member>("members")),
        [](std::string, std::string, std::vector<Member> members) { return members; }));
}

constexpr std::size_t one_megabyte = 1 << 20;

std::string small_call()
{
    return json { { "enabled", true } }.dump();
}
std::string large_text()
{
    return json { { "baseUrl", std::string(one_megabyte, 'a') } }.dump();
}

std::string large_paths()
{
    // About 1 MB of 100-byte paths.
    json paths = json::array();
    for (std::size_t i = 0; i < one_megabyte / 100; ++i)
        paths.push_back("/home/user/documents/" + std::string(79 - std::to_string(i).size(), 'p') + std::to_string(i));
    return json { { "paths", paths } }.dump();
}

json large_member_list()
{
    // About 1 MB of member records, half in object form and half in array form.
    json members = json::array();
    std::size_t written = 0;
    for (std::size_t i = 0; written < one_megabyte && i < 20000; ++i) {
        std::string email = "user" + std::to_string(i) + "@example.test";
        if (i % 2)
            members.push_back(
                json { { "email", email }, { "role", "viewer" }, { "user_id", "u" + std::to_string(i) } });
        else
            members.push_back(json { email, "editor", nullptr });
        written += members.back().dump().size() + 1;
    }
    return members;
}

std::string large_members()
{
    return json { { "accessToken", "token" }, { "name", "Folder" }, { "members", large_member_list() } }.dump();
}

struct Fixture {
    WorkerPool serial { sync_command_workers() };
    WorkerPool pool { async_command_workers() };
    CommandTable table { serial, pool };
    Fixture() { add_rows(table); }
};

void run_inline(benchmark::State& state, char const* name, std::string const& args)
{
    Fixture fixture;
    CommandRow const* row = fixture.table.find(name);
    std::size_t bytes = args.size();
    for (auto _ : state) {
        CommandReply answer;
        CommandResponder responder([&answer](CommandReply reply) { answer = std::move(reply); });
        run_command_call(*row, args, responder);
        benchmark::DoNotOptimize(answer);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void run_dispatched(benchmark::State& state, char const* name, std::string const& args)
{
    Fixture fixture;
    std::size_t bytes = args.size();
    std::mutex mutex;
    std::condition_variable answered;
    for (auto _ : state) {
        bool done = false;
        // The shell hands over the text it received; copying it stands for that.
        fixture.table.dispatch_text(name, CommandArgsText { args, {}, {} }, [&](CommandReply reply) {
            benchmark::DoNotOptimize(reply);
            std::lock_guard lock(mutex);
            done = true;
            answered.notify_one();
        });
        std::unique_lock lock(mutex);
        answered.wait(lock, [&] { return done; });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_InlineSmall(benchmark::State& state)
{
    run_inline(state, "korvane_set_main_window_state_persistence", small_call());
}
void BM_InlineText1MB(benchmark::State& state)
{
    run_inline(state, "korvane_set_base_url", large_text());
}
void BM_InlineStringList1MB(benchmark::State& state)
{
    run_inline(state, "korvane_read_dropped_files", large_paths());
}
void BM_InlineRecordList1MB(benchmark::State& state)
{
    run_inline(state, "korvane_knowledge_folder_create", large_members());
}
void BM_DispatchedSmall(benchmark::State& state)
{
    run_dispatched(state, "korvane_set_main_window_state_persistence", small_call());
}
void BM_DispatchedText1MB(benchmark::State& state)
{
    run_dispatched(state, "korvane_set_base_url", large_text());
}
void BM_DispatchedUnknownName(benchmark::State& state)
{
    run_dispatched(state, "korvane_unknown", small_call());
}

// The result side alone: the record writer's text, which goes to the page as it is.
std::vector<Member> decoded_members()
{
    return decode_record_list<Member>(large_member_list()).value();
}
void BM_EncodeRecordList1MBText(benchmark::State& state)
{
    auto members = decoded_members();
    for (auto _ : state)
        benchmark::DoNotOptimize(write_record(members));
}
BENCHMARK(BM_InlineSmall);
BENCHMARK(BM_InlineText1MB);
BENCHMARK(BM_InlineStringList1MB);
BENCHMARK(BM_InlineRecordList1MB);
BENCHMARK(BM_DispatchedSmall);
BENCHMARK(BM_DispatchedText1MB);
BENCHMARK(BM_DispatchedUnknownName);
BENCHMARK(BM_EncodeRecordList1MBText);

} // namespace
} // namespace korvane
