#pragma once

#include "base/worker_pool.h"
#include "korvane/error.h"
#include "lib/app_state.h"
#include "lib/commands/token_exchanges.h"
#include "platform/event_sink.h"
#include "platform/result.h"
#include "platform/secret_store.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

class CommandTable;

inline constexpr std::string_view refresh_token_service = "korvane-app";
inline constexpr std::string_view refresh_token_account = "refresh-token";

// Tells the page of each prompt through `events` (page_events::keychain_prompt):
// waiting before the prompt comes up, no longer waiting once it is over.
class KeychainPromptEvents final : public SecretPromptListener {
public:
    explicit KeychainPromptEvents(EventSink& events)
        : m_events(events)
    {
    }
    void prompt_shown() override;
    void prompt_ended() override;

private:
    EventSink& m_events;
};

// The origin (scheme, host and non-default port) of the server the service
// talks to; the refresh token is kept for, and only handed back to, it.
Result<std::string, KorvaneError> current_server_origin(AppState& state);

// The same of a service's base URL.
Result<std::string, KorvaneError> server_origin(std::string const& base_url);

// Opens the keychain item of the refresh token for the current server:
// "Failed to initialize secure storage: {err}". Its prompts go to `prompts`.
Result<std::unique_ptr<SecretEntry>, KorvaneError> refresh_token_entry(
    SecretStore& store, SecretPromptListener& prompts, AppState& state);

// Each command tells the page through `events` while it waits on a prompt.

// korvane_auth_store_refresh_token: "Failed to store refresh token: {err}".
Result<void, KorvaneError> auth_store_refresh_token(
    SecretStore& store, EventSink& events, AppState& state, std::string_view token);

// korvane_auth_read_refresh_token: the token, none when there is no item for
// this server; "Failed to read refresh token: {err}".
Result<std::optional<std::string>, KorvaneError> auth_read_refresh_token(
    SecretStore& store, EventSink& events, AppState& state);

// korvane_auth_clear_refresh_token: no item is success; "Failed to clear refresh token: {err}".
Result<void, KorvaneError> auth_clear_refresh_token(SecretStore& store, EventSink& events, AppState& state);

// The refresh token's keychain item as the native side reaches it: the
// three commands, on `lane` (a pool of one) in the order they arrived, and a
// refresh the server answered, on the refresh's own worker. One call of the
// item at a time, whichever thread makes it.
class RefreshTokenItem {
public:
    RefreshTokenItem(SecretStore& store, EventSink& events, TaskExecutor& lane)
        : m_store(store)
        , m_events(events)
        , m_lane(lane)
    {
    }
    RefreshTokenItem(RefreshTokenItem const&) = delete;
    RefreshTokenItem& operator=(RefreshTokenItem const&) = delete;

    SecretStore& store() const { return m_store; }
    EventSink& events() const { return m_events; }
    TaskExecutor& lane() const { return m_lane; }
    // The refreshes and sign-outs of the item's tokens on their way to the server.
    TokenExchanges& exchanges() { return m_exchanges; }

    // Runs `call` while no other call of the item runs.
    template <class Call> auto one_at_a_time(Call call)
    {
        std::lock_guard calls(m_calls);
        return call();
    }

    // After the server exchanged `presented` for `rotated`: the server has
    // spent `presented`, so the keychain item of `origin` that still holds it
    // gets `rotated` before the page hears the answer, and keeps it through
    // the end of the program (within its deadline) unless that needs a
    // prompt. An item that no longer holds `presented` is left alone: a
    // sign-out cleared it, or another login replaced it. Failures are left
    // to the page, which stores the rotated token again and reads it back.
    void keep_rotated(Result<std::string, KorvaneError> origin, std::string_view presented, std::string_view rotated);

private:
    SecretStore& m_store;
    EventSink& m_events;
    TaskExecutor& m_lane;
    std::mutex m_calls;
    TokenExchanges m_exchanges;
};

// The three synchronous refresh-token commands over `item`.
void register_refresh_token_commands(CommandTable& table, RefreshTokenItem& item, AppState& state);

// The worker of the keychain calls. Calls not started when it stops are
// answered "Korvane request worker stopped": the program is ending.
inline WorkerPoolOptions keychain_call_workers()
{
    return { 1, {}, QueuedOnStop::Abandon, "korvane-keychain" };
}

} // namespace korvane
