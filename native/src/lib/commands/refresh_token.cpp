#include "lib/commands/refresh_token.h"

#include "base/url.h"
#include "lib/command_table.h"

namespace korvane {

Result<std::string, KorvaneError> current_server_origin(AppState& state)
{
    std::string base_url;
    {
        auto guard = lock_korvane(state);
        if (!guard)
            return std::move(guard).error();
        base_url = (*guard)->config().base_url;
    }
    auto url = parse_url(base_url);
    if (!url || !url->host || url->host->empty())
        return KorvaneError::backend("the server address " + base_url + " has no origin");
    std::string origin = url->scheme + "://" + *url->host;
    if (url->port)
        origin += ":" + std::to_string(*url->port);
    return origin;
}

void KeychainPromptEvents::prompt_shown()
{
    m_events.emit(std::string(keychain_prompt_event), R"({"waiting":true})");
}

void KeychainPromptEvents::prompt_ended()
{
    m_events.emit(std::string(keychain_prompt_event), R"({"waiting":false})");
}

Result<std::unique_ptr<SecretEntry>, KorvaneError> refresh_token_entry(
    SecretStore& store, SecretPromptListener& prompts, AppState& state)
{
    auto origin = current_server_origin(state);
    if (!origin)
        return KorvaneError::backend("Failed to initialize secure storage: " + origin.error().message);
    auto entry = store.entry(
        { std::string(refresh_token_service), std::string(refresh_token_account), std::move(origin).value() }, prompts);
    if (!entry)
        return KorvaneError::backend("Failed to initialize secure storage: " + entry.error());
    return std::move(entry).value();
}

Result<void, KorvaneError> auth_store_refresh_token(
    SecretStore& store, EventSink& events, AppState& state, std::string_view token)
{
    KeychainPromptEvents prompts(events);
    auto entry = refresh_token_entry(store, prompts, state);
    if (!entry)
        return std::move(entry).error();
    auto stored = (*entry)->store(token);
    if (!stored)
        return KorvaneError::backend("Failed to store refresh token: " + stored.error());
    return {};
}

Result<std::optional<std::string>, KorvaneError> auth_read_refresh_token(
    SecretStore& store, EventSink& events, AppState& state)
{
    KeychainPromptEvents prompts(events);
    auto entry = refresh_token_entry(store, prompts, state);
    if (!entry)
        return std::move(entry).error();
    auto read = (*entry)->read();
    if (!read)
        return KorvaneError::backend("Failed to read refresh token: " + read.error());
    return std::move(read).value();
}

Result<void, KorvaneError> auth_clear_refresh_token(SecretStore& store, EventSink& events, AppState& state)
{
    KeychainPromptEvents prompts(events);
    auto entry = refresh_token_entry(store, prompts, state);
    if (!entry)
        return std::move(entry).error();
    auto cleared = (*entry)->clear();
    if (!cleared)
        return KorvaneError::backend("Failed to clear refresh token: " + cleared.error());
    return {};
}

void register_refresh_token_commands(CommandTable& table, SecretStore& store, EventSink& events, AppState& state)
{
    table.add(command_row("korvane_auth_store_refresh_token", CommandMode::Sync, command_args(text("refreshToken")),
        [&store, &events, &state](
            std::string token) { return auth_store_refresh_token(store, events, state, token); }));
    table.add(command_row("korvane_auth_read_refresh_token", CommandMode::Sync,
        [&store, &events, &state] { return auth_read_refresh_token(store, events, state); }));
    table.add(command_row("korvane_auth_clear_refresh_token", CommandMode::Sync,
        [&store, &events, &state] { return auth_clear_refresh_token(store, events, state); }));
}

} // namespace korvane
