#pragma once

// The command table: every command the page may call, as data. A row names
// the command, says where it runs, lists its payload keys with their kinds in
// reading order, and holds the handler. Rows are added by the feature that
// owns them, for example:
//
//     table.add(command_row("korvane_knowledge_tree", CommandMode::Sync,
//         command_args(text("accessToken"), text("path"), optional_count("depth")),
//         [&state](std::string token, std::string path, std::optional<std::uint32_t> depth) {
//             return knowledge_tree(state, token, path, depth);   // Result<KnowledgeTree, KorvaneError>
//         }));
//
// The arguments are read in the listed order before the handler runs; the
// first that is missing or ill-typed answers the call with its failure text
// and the handler is not run. Extra payload members are ignored.

#include "base/worker_pool.h"
#include "lib/command_args.h"
#include "lib/command_responder.h"
#include "lib/command_result.h"
#include "platform/command_dispatcher.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvane {

enum class CommandMode {
    // On the one serial command thread, in arrival order.
    Sync,
    // On a worker of the asynchronous commands, beside everything else; a
    // blocking service call waits on that worker.
    Async,
};

struct CommandArgument {
    std::string key;
    std::string kind;
};

// The argument text of one call, and the byte arrays sent beside it. A call
// that owns its text gives it here; the row frees it as soon as the arguments
// are read, so a large upload is not held as text and as bytes while its
// handler runs.
struct CommandCall {
    std::string_view args;
    std::string* text { nullptr };
    std::vector<std::vector<std::uint8_t>>* bytes { nullptr };

    void release() const
    {
        if (text)
            std::string().swap(*text);
        if (bytes)
            std::vector<std::vector<std::uint8_t>>().swap(*bytes);
    }
};

struct CommandRow {
    std::string name;
    CommandMode mode { CommandMode::Sync };
    std::vector<CommandArgument> args;
    // Reads the arguments from the JSON text of the argument object, runs the
    // handler and answers through the responder (at once, or later for a
    // deferred handler). May throw; the table answers an escaped exception.
    std::function<void(CommandCall const& call, CommandResponder const& responder)> run;
};

template <class... Kinds> std::tuple<CommandArg<Kinds>...> command_args(CommandArg<Kinds>... args)
{
    return { args... };
}

namespace command_table_detail {

template <class... Kinds> void add_arg_specs(CommandRow& row, std::tuple<CommandArg<Kinds>...> const& specs)
{
    std::apply(
        [&](auto const&... spec) {
            (row.args.push_back({ std::string(spec.key), Kinds::kind() }), ...);
        },
        specs);
}

// What every row does before its handler: read the arguments in order, answer
// the first failure, and free the call's text. `use` takes the values (as a
// tuple) and the responder.
template <class... Kinds, class Use>
CommandRow reading_row(std::string name, CommandMode mode, std::tuple<CommandArg<Kinds>...> specs, Use use)
{
    CommandRow row;
    row.name = name;
    row.mode = mode;
    add_arg_specs(row, specs);
    row.run = [name = std::move(name), specs, use = std::move(use)](
                  CommandCall const& call, CommandResponder const& responder) {
        std::tuple<typename Kinds::Value...> values;
        std::string failure;
        if (!ArgumentReader<Kinds...>(name, specs).read(call.args, values, failure, call.bytes)) {
            responder.answer(CommandReply::failure_text(command_text(failure)));
            return;
        }
        call.release();
        use(std::move(values), responder);
    };
    return row;
}

} // namespace command_table_detail

// Builds a row from its argument list and a handler taking the arguments'
// values in the same order. The handler's return value is the answer.
template <class... Kinds, class Handler>
CommandRow command_row(std::string name, CommandMode mode, std::tuple<CommandArg<Kinds>...> specs, Handler handler)
{
    return command_table_detail::reading_row(std::move(name), mode, std::move(specs),
        [handler = std::move(handler)](std::tuple<typename Kinds::Value...> values, CommandResponder const& responder) {
            using Returned = decltype(std::apply(handler, std::move(values)));
            if constexpr (std::is_void_v<Returned>) {
                std::apply(handler, std::move(values));
                responder.answer(CommandReply::success_text("null"));
            } else {
                responder.answer_with(std::apply(handler, std::move(values)));
            }
        });
}

// A row whose command reads no payload key.
template <class Handler> CommandRow command_row(std::string name, CommandMode mode, Handler handler)
{
    return command_row(std::move(name), mode, std::tuple<> {}, std::move(handler));
}

// A row whose handler answers later: it takes the responder after the
// arguments and answers through it from any thread, for example from a
// worker of the asynchronous commands.
template <class... Kinds, class Handler>
CommandRow deferred_command_row(
    std::string name, CommandMode mode, std::tuple<CommandArg<Kinds>...> specs, Handler handler)
{
    return command_table_detail::reading_row(std::move(name), mode, std::move(specs),
        [handler = std::move(handler)](std::tuple<typename Kinds::Value...> values, CommandResponder const& responder) {
            std::apply([&](auto&&... value) { handler(std::move(value)..., responder); }, std::move(values));
        });
}

template <class Handler> CommandRow deferred_command_row(std::string name, CommandMode mode, Handler handler)
{
    return deferred_command_row(std::move(name), mode, std::tuple<> {}, std::move(handler));
}

// "Command {name} not found"
std::string unknown_command_failure(std::string_view name);

// The prefix of the shell's own commands: "plugin:<module>|<command>".
inline constexpr std::string_view shell_command_prefix = "plugin:";

// The answer to a name without a row: a shell command is refused by the
// permissions of window "main", any other name is not found.
CommandReply unrouted_command_reply(std::string_view name);

// The answer to a call whose handler threw: a backend error, as the service
// commands answer their own failures.
CommandReply unexpected_failure_reply();

// The workers of the synchronous commands: a pool of one, so they answer in
// the order they arrived, as if they ran where the page's calls arrive, while
// the main loop stays free.
inline WorkerPoolOptions sync_command_workers()
{
    return { 1, {}, QueuedOnStop::Run, "korvane-command" };
}

// The workers of the asynchronous commands. A call here may block for minutes
// (a desktop sign-in waits on the browser), so a new worker starts whenever
// none is idle, up to `max_workers`, beyond which calls queue; an idle worker
// ends after `keep_alive`. Calls not started when the pool stops are answered
// "Korvane request worker stopped".
inline WorkerPoolOptions async_command_workers(
    std::size_t max_workers = 512, std::chrono::milliseconds keep_alive = std::chrono::seconds(10))
{
    return { max_workers, keep_alive, QueuedOnStop::Abandon, "korvane-task" };
}

// Routes the page's calls to the rows: the application's commands and the
// shell's own alike. Rows are added before the shell's loop delivers the
// first call; from then on the table is only read. The executors must
// outlive the table's last call (stop them before the table goes away).
class CommandTable final : public CommandDispatcher {
public:
    CommandTable(TaskExecutor& serial, TaskExecutor& pool);

    // Adds a row; a name that is already there is a programming error and
    // aborts, so a later feature cannot shadow a command by accident.
    void add(CommandRow row);

    CommandRow const* find(std::string_view name) const;
    // Every row, ordered by name.
    std::vector<CommandRow const*> rows() const;

    // Matches the name exactly and queues the call, which is then answered
    // exactly once; an unknown name is answered with unrouted_command_reply.
    void dispatch_text(std::string name, CommandArgsText args, ReplyCallback reply) override;

    // dispatch_text with the arguments given as a value (callers inside the program, tests).
    void dispatch(std::string name, nlohmann::json const& args, ReplyCallback reply);

    // Where the asynchronous commands run, for a synchronous command that
    // waits beside them.
    TaskExecutor& async_workers() const { return m_pool; }

private:
    void queue_call(CommandRow const& row, CommandArgsText args, ReplyCallback reply);

    std::map<std::string, std::unique_ptr<CommandRow>, std::less<>> m_rows;
    std::size_t m_min_name_length { 0 };
    std::size_t m_max_name_length { 0 };
    TaskExecutor& m_serial;
    TaskExecutor& m_pool;
};

// Runs a row's call on the current thread; the call is answered exactly
// once, whatever the handler does.
void run_command_call(CommandRow const& row, std::string_view args, CommandResponder const& responder);
// The same for a call that owns its text: the row frees it once read.
void run_command_call(CommandRow const& row, std::string& text, CommandResponder const& responder,
    std::vector<std::vector<std::uint8_t>>* bytes = nullptr);

} // namespace korvane
