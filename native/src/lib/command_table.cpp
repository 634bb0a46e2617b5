/*
 * Routes a named call from the page to its row and sees that a reply comes back. A call enters
 * through dispatch or dispatch_text, is matched by find, and is posted by queue_call to the serial
 * executor or the pool, as the row's mode says. The executor's thread then loads the text if
 * needed and runs the handler inside run_guarded. The map and the length bounds are read without a
 * lock, so adding rows has to be finished before calls arrive.
 */
#include "lib/command_table.h"

#include "korvane/error.h"
#include "korvane/service_call.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace korvane {

std::string unknown_command_failure(std::string_view name)
{
    std::string out = "Command ";
    out += name;
    out += " not found";
    return out;
}

CommandReply unrouted_command_reply(std::string_view name)
{
    // Only names that find did not match get here from dispatch_text, so a "plugin:" command that
    // has a row runs normally.
    if (name.starts_with(shell_command_prefix))
        return CommandReply::failure(std::string(name) + " not allowed by the permissions of window main");
    return CommandReply::failure(unknown_command_failure(name));
}

CommandReply unexpected_failure_reply()
{
    // The text is fixed, so nothing of the exception's own message reaches the page.
    return CommandReply::failure(KorvaneError::backend("Korvane command failed unexpectedly").to_json());
}

namespace {

void run_guarded(CommandRow const& row, CommandCall const& call, CommandResponder const& responder)
{
    // The handler's exception ends here: nothing crosses the command
    // boundary, and the page still gets its one answer (unless the handler
    // answered before it threw). A lock the handler held was poisoned by its
    // guard on the way out.
    try {
        row.run(call, responder);
    } catch (...) {
        responder.answer(unexpected_failure_reply());
    }
}

} // namespace

void run_command_call(CommandRow const& row, std::string_view args, CommandResponder const& responder)
{
    // With no owned text or bytes, release() frees nothing; the caller keeps the buffer alive
    // until the arguments are read.
    run_guarded(row, CommandCall { args }, responder);
}

void run_command_call(CommandRow const& row, std::string& text, CommandResponder const& responder,
    std::vector<std::vector<std::uint8_t>>* bytes)
{
    // The view and the pointer name the same string. Once release() empties it the view dangles,
    // so a row must finish reading before it releases.
    run_guarded(row, CommandCall { text, &text, bytes }, responder);
}

CommandTable::CommandTable(TaskExecutor& serial, TaskExecutor& pool)
    : m_serial(serial)
    , m_pool(pool)
{
}

void CommandTable::add(CommandRow row)
{
    // Checked by hand because emplace would silently keep the first row and drop the new one.
    if (m_rows.contains(row.name)) {
        std::fprintf(stderr, "korvane: command %s registered twice\n", row.name.c_str());
        std::abort();
    }
    std::size_t length = row.name.size();
    if (m_rows.empty()) {
        // The first row sets both bounds; a minimum left at its initial 0 could never rise through
        // std::min. Names of 14 and 20 characters give 14 to 20, so find turns away one of 13
        // without a lookup.
        m_min_name_length = m_max_name_length = length;
    } else {
        m_min_name_length = std::min(m_min_name_length, length);
        m_max_name_length = std::max(m_max_name_length, length);
    }
    // The key is copied first, since the move below empties row.name and argument evaluation order
    // is not fixed. The heap-held row keeps its address, so pointers from find and queued
    // references stay valid as rows are added.
    std::string name = row.name;
    m_rows.emplace(std::move(name), std::make_unique<CommandRow>(std::move(row)));
}

CommandRow const* CommandTable::find(std::string_view name) const
{
    // No name outside the lengths of the table can match; skip the lookup.
    if (m_rows.empty() || name.size() < m_min_name_length || name.size() > m_max_name_length)
        return nullptr;
    // The map's transparent std::less<> compares the view directly, without building a
    // std::string.
    auto it = m_rows.find(name);
    return it == m_rows.end() ? nullptr : it->second.get();
}

std::vector<CommandRow const*> CommandTable::rows() const
{
    std::vector<CommandRow const*> out;
    out.reserve(m_rows.size());
    for (auto const& [name, row] : m_rows)
        out.push_back(row.get());
    return out;
}

void CommandTable::dispatch_text(std::string name, CommandArgsText args, ReplyCallback reply)
{
    CommandRow const* row = find(name);
    if (!row) {
        // Answered on the calling thread, before this function returns; no executor is involved.
        reply(unrouted_command_reply(name));
        return;
    }
    queue_call(*row, std::move(args), std::move(reply));
}

void CommandTable::dispatch(std::string name, nlohmann::json const& args, ReplyCallback reply)
{
    CommandArgsText call;
    call.text = CommandReply::dump(args);
    dispatch_text(std::move(name), std::move(call), std::move(reply));
}

void CommandTable::queue_call(CommandRow const& row, CommandArgsText args, ReplyCallback reply)
{
    TaskExecutor& executor = row.mode == CommandMode::Sync ? m_serial : m_pool;
    // Copies go into the job and the abandon callback, and this one serves a refused post, so each
    // outcome has a way to answer.
    CommandResponder responder(std::move(reply));
    // The text is read (and, for a large call, loaded) on the executor's
    // thread, never on the thread that delivered the call.
    auto abandoned = [responder] { responder.answer(CommandReply::failure(worker_stopped_error().to_json())); };
    // The row is captured by reference, which is why the table must outlive queued jobs. The
    // lambda is mutable because loading fills args and the row later empties its text and bytes.
    bool queued = executor.post(
        [&row, args = std::move(args), responder]() mutable {
            // When load returns false, args.text holds the failure message instead of arguments,
            // and the handler is not run.
            if (args.load && !args.load(args)) {
                responder.answer(CommandReply::failure(args.text));
                return;
            }
            run_command_call(row, args.text, responder, &args.bytes);
        },
        std::move(abandoned));
    if (!queued)
        responder.answer(CommandReply::failure(KorvaneError::backend("Korvane commands are stopping").to_json()));
}

} // namespace korvane
