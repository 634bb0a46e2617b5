#pragma once

#include "base/worker_pool.h"
#include "korvane/error.h"
#include "lib/app_state.h"
#include "platform/event_sink.h"
#include "platform/result.h"
#include "platform/secret_store.h"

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

// The three synchronous refresh-token commands; their keychain calls run on
// `keychain_calls`, a pool of one, in the order the commands arrived.
void register_refresh_token_commands(
    CommandTable& table, SecretStore& store, EventSink& events, AppState& state, TaskExecutor& keychain_calls);

// The worker of the keychain calls. Calls not started when it stops are
// answered "Korvane request worker stopped": the program is ending.
inline WorkerPoolOptions keychain_call_workers()
{
    return { 1, {}, QueuedOnStop::Abandon, "korvane-keychain" };
}

} // namespace korvane
