#pragma once

#include "base/worker_pool.h"
#include "korvane/error.h"
#include "korvane/service.h"
#include "korvane/service_call.h"
#include "lib/app_state.h"
#include "lib/command_table.h"

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace korvane {

// The rows of the service commands. A synchronous row reads its arguments
// and copies the service on the command thread, in arrival order, so a call
// made after a base-URL change goes to the new server and one made before it
// to the old; the HTTP call then runs on a worker of `workers` on that copy,
// without the lock, so a slow upload or an unanswered request holds no later
// call. A poisoned lock fails with "Korvane service state is unavailable" and
// nothing is sent; a call whose worker is lost fails with "Korvane request
// worker stopped".
class ServiceRows {
public:
    ServiceRows(AppState& state, TaskExecutor& workers)
        : m_state(state)
        , m_workers(workers)
    {
    }

    // `call(service, values...)` with the values of `specs` in their order.
    template <class... Kinds, class Call>
    CommandRow row(std::string name, std::tuple<CommandArg<Kinds>...> specs, Call call) const
    {
        AppState& state = m_state;
        TaskExecutor& workers = m_workers;
        return deferred_command_row(std::move(name), CommandMode::Sync, std::move(specs),
            [&state, &workers, call](typename Kinds::Value... values, CommandResponder const& responder) {
                run_korvane_blocking(
                    state, workers,
                    [call, values = std::make_tuple(std::move(values)...)](KorvaneService const& service) mutable {
                        return std::apply([&](auto&... value) { return call(service, std::move(value)...); }, values);
                    },
                    [responder](auto outcome) { responder.answer_with(std::move(outcome)); });
            });
    }

    // An asynchronous command, `call(service, values...)`: it runs on a worker
    // of the asynchronous commands from its start, with no arrival order to
    // keep, so the copy is taken there; the call then runs without the lock.
    template <class... Kinds, class Call>
    CommandRow async_row(std::string name, std::tuple<CommandArg<Kinds>...> specs, Call call) const
    {
        AppState& state = m_state;
        return command_row(
            std::move(name), CommandMode::Async, std::move(specs), [&state, call](typename Kinds::Value... values) {
                return run_korvane_unlocked(
                    state, [&](KorvaneService const& service) { return call(service, std::move(values)...); });
            });
    }

    template <class Call> CommandRow async_row(std::string name, Call call) const
    {
        return async_row(std::move(name), std::tuple<> {}, std::move(call));
    }

    // A command whose one argument is `accessToken`: `call(service, token)`.
    template <class Call> CommandRow token_row(std::string name, Call call) const
    {
        return row(std::move(name), command_args(text("accessToken")),
            [call](KorvaneService const& service, std::string token) { return call(service, token); });
    }

    // A command that takes `accessToken` and one id: `call(service, token, id)`.
    template <class Call> CommandRow id_row(std::string name, std::string_view id_key, Call call) const
    {
        return row(std::move(name), command_args(text("accessToken"), text(id_key)),
            [call](
                KorvaneService const& service, std::string token, std::string id) { return call(service, token, id); });
    }

private:
    AppState& m_state;
    TaskExecutor& m_workers;
};

// The service rows of `table`: their calls run on its asynchronous workers.
inline ServiceRows service_rows(CommandTable& table, AppState& state)
{
    return ServiceRows(state, table.async_workers());
}

} // namespace korvane
