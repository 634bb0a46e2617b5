/*
 * Keeps the refresh token in the secret store, under an entry named by service, account and the
 * origin of the current server, so each origin has its own token. An operation works out the
 * origin, opens the entry with a listener that tells the page about keychain prompts, then stores,
 * reads or clears. The page's commands take the origin when they arrive and do the rest on the
 * item's lane. They share the item's `one_at_a_time` with `keep_rotated`, which replaces a token
 * after a renewal.
 */
#include "lib/commands/refresh_token.h"

#include "base/page_events.h"
#include "base/url.h"
#include "korvane/service_call.h"
#include "lib/command_table.h"

namespace korvane {

// Copies the address under the service lock and parses it after the inner block has released the
// lock. A lock that cannot be taken ends the call with its error.
Result<std::string, KorvaneError> current_server_origin(AppState& state)
{
    std::string base_url;
    {
        auto guard = lock_korvane(state);
        if (!guard)
            return std::move(guard).error();
        base_url = (*guard)->config().base_url;
    }
    return server_origin(base_url);
}

// Only the origin names the entry, so two addresses on one server that differ just in their path
// share a token. An address that does not parse and one without an origin give the same error.
Result<std::string, KorvaneError> server_origin(std::string const& base_url)
{
    auto url = parse_url(base_url);
    auto origin = url ? url->origin() : std::nullopt;
    if (!origin)
        return KorvaneError::backend("the server address " + base_url + " has no origin");
    return std::move(*origin);
}

void KeychainPromptEvents::prompt_shown()
{
    emit_event(m_events, page_events::keychain_prompt, KeychainPromptState { true });
}

void KeychainPromptEvents::prompt_ended()
{
    emit_event(m_events, page_events::keychain_prompt, KeychainPromptState { false });
}

namespace {

using Origin = Result<std::string, KorvaneError>;

// Takes the origin as a result, not a string, so a failure to find it can travel through the lane
// and come out here with the same "secure storage" text as a failure of the store.
Result<std::unique_ptr<SecretEntry>, KorvaneError> entry_for(SecretStore& store, SecretPromptListener& prompts,
    Origin origin, SecretCallsAtEnd at_end = SecretCallsAtEnd::Cancelled)
{
    if (!origin)
        return KorvaneError::backend("Failed to initialize secure storage: " + origin.error().message);
    auto entry = store.entry(
        { std::string(refresh_token_service), std::string(refresh_token_account), std::move(origin).value() }, prompts,
        at_end);
    if (!entry)
        return KorvaneError::backend("Failed to initialize secure storage: " + entry.error());
    return std::move(entry).value();
}

Result<void, KorvaneError> store_for(SecretStore& store, EventSink& events, Origin origin, std::string_view token)
{
    // Declared before the entry and therefore destroyed after it, so the listener handed to the
    // entry is still there when the entry goes. The read and the clear below keep the same order.
    KeychainPromptEvents prompts(events);
    auto entry = entry_for(store, prompts, std::move(origin));
    if (!entry)
        return std::move(entry).error();
    auto stored = (*entry)->store(token);
    if (!stored)
        return KorvaneError::backend("Failed to store refresh token: " + stored.error());
    return {};
}

Result<std::optional<std::string>, KorvaneError> read_for(SecretStore& store, EventSink& events, Origin origin)
{
    KeychainPromptEvents prompts(events);
    auto entry = entry_for(store, prompts, std::move(origin));
    if (!entry)
        return std::move(entry).error();
    auto read = (*entry)->read();
    if (!read)
        return KorvaneError::backend("Failed to read refresh token: " + read.error());
    // An empty optional is passed on as a success, apart from a failed read, which is an error.
    return std::move(read).value();
}

Result<void, KorvaneError> clear_for(SecretStore& store, EventSink& events, Origin origin)
{
    KeychainPromptEvents prompts(events);
    auto entry = entry_for(store, prompts, std::move(origin));
    if (!entry)
        return std::move(entry).error();
    auto cleared = (*entry)->clear();
    if (!cleared)
        return KorvaneError::backend("Failed to clear refresh token: " + cleared.error());
    return {};
}

// A keychain command. The server is named on the command thread, in arrival
// order with a base-URL change; the keychain is called on the item's lane,
// one call at a time in that same order, so a prompt that waits on the user
// holds up none of the other commands, while a clear that follows a store (a
// sign-out after a renewal) still comes after it. `call(origin, values...)`.
template <class... Kinds, class Call>
CommandRow keychain_row(
    std::string name, std::tuple<CommandArg<Kinds>...> specs, AppState& state, RefreshTokenItem& item, Call call)
{
    return deferred_command_row(std::move(name), CommandMode::Sync, std::move(specs),
        [&state, &item, call](typename Kinds::Value... values, CommandResponder const& responder) {
            // `current_server_origin` runs while this closure is built, before `submit`, so a
            // base-URL change that comes later cannot redirect a waiting job. The closure is
            // mutable because the origin and the values are moved out when it runs; it can run
            // only once.
            item.lane().submit(
                [&item, call, origin = current_server_origin(state), values..., responder]() mutable {
                    // The lane already orders the commands among themselves; `one_at_a_time` also
                    // keeps them apart from `keep_rotated`, which does not go through the lane
                    // here.
                    responder.answer_with(
                        item.one_at_a_time([&] { return call(std::move(origin), std::move(values)...); }));
                },
                [responder] { responder.answer(CommandReply::failure(worker_stopped_error().to_json())); });
        });
}

} // namespace

// For callers that bring their own prompt listener and work with the entry themselves; the entry
// stays bound to the origin found now.
Result<std::unique_ptr<SecretEntry>, KorvaneError> refresh_token_entry(
    SecretStore& store, SecretPromptListener& prompts, AppState& state)
{
    return entry_for(store, prompts, current_server_origin(state));
}

// Runs on the caller's thread, as do the read and clear below, with neither the lane nor
// `one_at_a_time`; a caller that works beside the commands has to order its calls itself.
Result<void, KorvaneError> auth_store_refresh_token(
    SecretStore& store, EventSink& events, AppState& state, std::string_view token)
{
    return store_for(store, events, current_server_origin(state), token);
}

Result<std::optional<std::string>, KorvaneError> auth_read_refresh_token(
    SecretStore& store, EventSink& events, AppState& state)
{
    return read_for(store, events, current_server_origin(state));
}

Result<void, KorvaneError> auth_clear_refresh_token(SecretStore& store, EventSink& events, AppState& state)
{
    return clear_for(store, events, current_server_origin(state));
}

// Replaces the token only if the store still holds the one that was presented. With "A" presented
// and "B" rotated, a stored "A" becomes "B", while a cleared entry or a newer "C" is left alone.
// The read and the store share one turn, so no command can come between them. Failures end it
// silently, as there is no result to return.
void RefreshTokenItem::keep_rotated(Origin origin, std::string_view presented, std::string_view rotated)
{
    one_at_a_time([&] {
        KeychainPromptEvents prompts(m_events);
        auto entry = entry_for(m_store, prompts, std::move(origin), SecretCallsAtEnd::Finished);
        if (!entry)
            return;
        auto kept = (*entry)->read();
        // An empty optional is unequal to any text, so a token cleared in the meantime is not
        // brought back.
        if (!kept || *kept != presented)
            return;
        (void)(*entry)->store(rotated);
    });
}

// Store and events come from the item and are captured by reference, so the item and the state
// must outlive the table and its pending jobs.
void register_refresh_token_commands(CommandTable& table, RefreshTokenItem& item, AppState& state)
{
    SecretStore& store = item.store();
    EventSink& events = item.events();
    table.add(keychain_row("korvane_auth_store_refresh_token", command_args(text("refreshToken")), state, item,
        [&store, &events](
            Origin origin, std::string token) { return store_for(store, events, std::move(origin), token); }));
    table.add(keychain_row("korvane_auth_read_refresh_token", std::tuple<> {}, state, item,
        [&store, &events](Origin origin) { return read_for(store, events, std::move(origin)); }));
    table.add(keychain_row("korvane_auth_clear_refresh_token", std::tuple<> {}, state, item,
        [&store, &events](Origin origin) { return clear_for(store, events, std::move(origin)); }));
}

} // namespace korvane
