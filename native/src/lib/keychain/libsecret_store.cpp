#include "lib/keychain/libsecret_store.h"

#include "base/glib/glib_handles.h"

#include <libsecret/secret.h>

#include <memory>
#include <utility>
#include <vector>

namespace korvane {

namespace {

using SecretValuePtr = std::unique_ptr<SecretValue, Releaser<&secret_value_unref>>;

// Searches match on the three attributes alone, not on the schema's name as
// well: a locked gnome-keyring collection matches nothing on the name, so a
// search that asks for it finds no item there and never asks the user to
// unlock the keychain.
SecretSchema const refresh_token_schema = {
    "com.korvane.app.Secret",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { "server-origin", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// A GHashTable of attributes over strings the caller keeps alive.
struct Attributes {
    HashTablePtr table { g_hash_table_new(g_str_hash, g_str_equal) };
    void set(char const* key, std::string const& value)
    {
        g_hash_table_insert(table.get(), const_cast<char*>(key), const_cast<char*>(value.c_str()));
    }
};

// A SecretService that tells a listener of the prompts its calls wait on:
// libsecret hands every prompt of a call (a collection to create, items to
// unlock) to the prompt methods of the call's service.
struct PromptingService {
    SecretService parent;
    // Set right after the service is opened; opening does not prompt.
    SecretPromptListener* prompts;
    // The store's end: it dismisses the prompts of calls that are not cancelled themselves.
    GCancellable* ending;
    // A prompt of the current call ended with nothing unlocked or made.
    bool dismissed;
    // ... because nothing could show it.
    bool unasked;
};

struct PromptingServiceClass {
    SecretServiceClass parent_class;
    SecretServiceClass* base;
};

SecretServiceClass& base_of(SecretService* service)
{
    return *reinterpret_cast<PromptingServiceClass*>(G_OBJECT_GET_CLASS(service))->base;
}

PromptingService& own(SecretService* service)
{
    return *reinterpret_cast<PromptingService*>(service);
}

SecretPromptListener* prompts_of(SecretService* service)
{
    return own(service).prompts;
}

// One prompt of a call, answered to the caller once: by the daemon, or by the
// call's cancel. libsecret's own cancel of a prompt that is open can end
// without ever finishing the call (its sync calls then wait for good), so a
// cancel answers the caller here and whatever the daemon says later is dropped.
struct PromptCall {
    GObjectPtr<GTask> caller;
    SecretPromptListener* prompts;
    // Attached to the call's loop, which owns it.
    GSource* cancelled { nullptr };
    bool answered { false };

    PromptCall(GTask* task, SecretPromptListener* listener)
        : caller(task)
        , prompts(listener)
    {
    }

    void answer(VariantPtr value, ErrorPtr error)
    {
        if (answered)
            return;
        answered = true;
        if (cancelled)
            g_source_destroy(std::exchange(cancelled, nullptr));
        if (prompts)
            prompts->prompt_ended();
        if (error)
            g_task_return_error(caller.get(), error.release());
        else
            g_task_return_pointer(caller.get(), value.release(), reinterpret_cast<GDestroyNotify>(g_variant_unref));
    }
};

using SharedPromptCall = std::shared_ptr<PromptCall>;

void prompt_answered(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<SharedPromptCall> call(static_cast<SharedPromptCall*>(data));
    GError* error = nullptr;
    auto value = VariantPtr(base_of(SECRET_SERVICE(source)).prompt_finish(SECRET_SERVICE(source), result, &error));
    (*call)->answer(std::move(value), ErrorPtr(error));
}

gboolean prompt_cancelled(GCancellable*, gpointer data)
{
    auto& call = *static_cast<SharedPromptCall*>(data);
    call->cancelled = nullptr; // this source ends as it returns
    call->answer(nullptr, ErrorPtr(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "Operation was cancelled")));
    return G_SOURCE_REMOVE;
}

// The sync calls of libsecret run its asynchronous ones on a loop of their
// own, so the prompts of every call come here.
void prompt_async(SecretService* service, SecretPrompt* prompt, GVariantType const* return_type,
    GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data)
{
    SecretPromptListener* prompts = prompts_of(service);
    if (prompts)
        prompts->prompt_shown();
    if (!cancellable)
        cancellable = own(service).ending;
    auto call = std::make_shared<PromptCall>(g_task_new(service, cancellable, callback, user_data), prompts);
    if (cancellable) {
        // On the call's own loop, as the daemon's answer comes.
        auto source = SourcePtr(g_cancellable_source_new(cancellable));
        g_source_set_callback(source.get(), G_SOURCE_FUNC(prompt_cancelled), new SharedPromptCall(call),
            [](gpointer data) { delete static_cast<SharedPromptCall*>(data); });
        call->cancelled = source.get();
        g_source_attach(source.get(), g_main_context_get_thread_default());
    }
    // libsecret dismisses the prompt of a cancelled call, and gnome-keyring aborts (its assertion in
    // perform_next_unlock) when an unlock prompt it is showing is dismissed. So a cancel leaves an unlock's
    // prompt with the user: the caller is answered above all the same, and the daemon takes an answer that
    // comes after the caller has gone. Other prompts (a keyring to create) are dismissed, which it takes.
    bool unlocks = return_type && g_variant_type_equal(return_type, G_VARIANT_TYPE("ao"));
    base_of(service).prompt_async(
        service, prompt, return_type, unlocks ? nullptr : cancellable, prompt_answered, new SharedPromptCall(call));
}

// Whether a prompt's result holds nothing: no object unlocked, no collection
// made. So ends a prompt the user dismissed.
bool holds_nothing(GVariant* answer)
{
    if (!answer)
        return true;
    if (g_variant_is_container(answer))
        return g_variant_n_children(answer) == 0;
    if (g_variant_is_of_type(answer, G_VARIANT_TYPE_OBJECT_PATH))
        return g_strcmp0(g_variant_get_string(answer, nullptr), "/") == 0;
    return false;
}

bool name_has_owner(GDBusConnection* bus, char const* name)
{
    auto reply = VariantPtr(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    if (!reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

// gnome-keyring hands its prompts to the system prompter on the bus and
// reports one it could not hand over (no prompter, none that could start) as
// dismissed. A prompter that showed a prompt the user dismissed is still
// there as the answer comes. Other keychains prompt by themselves.
bool no_prompter(SecretService* service)
{
    GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
    return name_has_owner(bus, "org.gnome.keyring") && !name_has_owner(bus, "org.gnome.keyring.SystemPrompter");
}

// libsecret finishes a call whose prompt was dismissed as if nothing were
// there (a read finds nothing, a store fails on a collection that is missing
// or locked): the service remembers it for the call to say so.
GVariant* prompt_finish(SecretService* service, GAsyncResult* result, GError** error)
{
    GError* failure = nullptr;
    auto* answer = static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), &failure));
    if (failure) {
        g_propagate_error(error, failure);
        return answer;
    }
    if (holds_nothing(answer)) {
        own(service).dismissed = true;
        own(service).unasked = no_prompter(service);
    }
    return answer;
}

void prompting_service_class_init(gpointer klass, gpointer)
{
    auto* prompting = static_cast<PromptingServiceClass*>(klass);
    prompting->base = static_cast<SecretServiceClass*>(g_type_class_peek_parent(klass));
    prompting->parent_class.prompt_async = prompt_async;
    prompting->parent_class.prompt_finish = prompt_finish;
}

GType prompting_service_type()
{
    // A GObject type is registered once for the process.
    static GType const type = g_type_register_static_simple(SECRET_TYPE_SERVICE,
        g_intern_static_string("KorvanePromptingSecretService"), sizeof(PromptingServiceClass),
        prompting_service_class_init, sizeof(PromptingService), nullptr, static_cast<GTypeFlags>(0));
    return type;
}

class LibsecretEntry final : public SecretEntry {
public:
    LibsecretEntry(
        GObjectPtr<SecretService> service, GCancellable* ending, SecretCallsAtEnd at_end, SecretItemName name)
        : m_service(std::move(service))
        , m_ending(GObjectPtr<GCancellable>::ref(ending))
        , m_cancellable(at_end == SecretCallsAtEnd::Cancelled ? m_ending.get() : nullptr)
        , m_name(std::move(name))
    {
    }

    Result<void, std::string> store(std::string_view secret) override
    {
        Attributes attributes;
        fill_all(attributes);
        auto value = SecretValuePtr(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        GError* raw_error = nullptr;
        begin_call();
        // An item with the same three attributes is replaced in place.
        gboolean stored = secret_service_store_sync(m_service.get(), &refresh_token_schema, attributes.table.get(),
            SECRET_COLLECTION_DEFAULT, "Korvane refresh token", value.get(), m_cancellable, &raw_error);
        auto error = ErrorPtr(raw_error);
        if (!stored || error)
            return unexpected(failure(std::move(error)));
        // One item per service and account: drop the ones kept for other servers,
        // only now that the new one is safely in place.
        return delete_other_servers();
    }

    Result<std::optional<std::string>, std::string> read() override
    {
        Attributes attributes;
        fill_all(attributes);
        GError* raw_error = nullptr;
        begin_call();
        auto value = SecretValuePtr(secret_service_lookup_sync(
            m_service.get(), &refresh_token_schema, attributes.table.get(), m_cancellable, &raw_error));
        auto error = ErrorPtr(raw_error);
        if (error)
            return unexpected(failure(std::move(error)));
        // The item may be there, behind the lock the user kept shut.
        if (!value && own(m_service.get()).dismissed)
            return unexpected(dismissal());
        if (!value)
            return std::optional<std::string> {};
        gsize length = 0;
        gchar const* bytes = secret_value_get(value.get(), &length);
        std::string secret(bytes ? bytes : "", bytes ? length : 0);
        if (!g_utf8_validate(secret.data(), static_cast<gssize>(secret.size()), nullptr))
            return unexpected(std::string("the stored secret is not valid UTF-8"));
        return std::optional<std::string>(std::move(secret));
    }

    Result<void, std::string> clear() override
    {
        Attributes attributes;
        fill_service_and_account(attributes);
        GError* raw_error = nullptr;
        begin_call();
        // False without an error means nothing matched, which is success here.
        secret_service_clear_sync(
            m_service.get(), &refresh_token_schema, attributes.table.get(), m_cancellable, &raw_error);
        if (auto error = ErrorPtr(raw_error))
            return unexpected(failure(std::move(error)));
        if (own(m_service.get()).dismissed)
            return unexpected(dismissal());
        return {};
    }

private:
    void begin_call()
    {
        own(m_service.get()).dismissed = false;
        own(m_service.get()).unasked = false;
    }

    // Why the call's prompt ended with nothing done: the user's refusal, or no way to ask.
    std::string dismissal() const
    {
        return std::string(own(m_service.get()).unasked ? keychain_could_not_ask : keychain_not_unlocked);
    }

    // The failure of a call, as the dismissal when a prompt of it was dismissed.
    std::string failure(ErrorPtr error) const
    {
        std::string message = take_keychain_failure(std::move(error));
        if (own(m_service.get()).dismissed)
            return dismissal();
        return message;
    }

    void fill_service_and_account(Attributes& attributes) const
    {
        attributes.set("service", m_name.service);
        attributes.set("account", m_name.account);
    }

    void fill_all(Attributes& attributes) const
    {
        fill_service_and_account(attributes);
        attributes.set("server-origin", m_name.server_origin);
    }

    Result<void, std::string> delete_other_servers()
    {
        Attributes attributes;
        fill_service_and_account(attributes);
        GError* raw_error = nullptr;
        auto items = ObjectListPtr(secret_service_search_sync(m_service.get(), &refresh_token_schema,
            attributes.table.get(), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL), m_cancellable, &raw_error));
        if (auto error = ErrorPtr(raw_error))
            return unexpected(take_keychain_failure(std::move(error)));
        std::string failure;
        for (GList* node = items.get(); node; node = node->next) {
            auto* item = static_cast<SecretItem*>(node->data);
            auto found = HashTablePtr(secret_item_get_attributes(item));
            auto const* origin = static_cast<char const*>(g_hash_table_lookup(found.get(), "server-origin"));
            if (origin && m_name.server_origin == origin)
                continue;
            GError* raw_delete_error = nullptr;
            bool deleted = secret_item_delete_sync(item, m_cancellable, &raw_delete_error);
            auto delete_error = ErrorPtr(raw_delete_error);
            if (!deleted && failure.empty())
                failure = take_keychain_failure(std::move(delete_error));
        }
        if (!failure.empty())
            return unexpected(std::move(failure));
        return {};
    }

    GObjectPtr<SecretService> m_service;
    // Cancelled when the program ends; the service's prompts watch it.
    GObjectPtr<GCancellable> m_ending;
    // What the calls watch: the end, or nothing for calls left to finish.
    GCancellable* m_cancellable;
    SecretItemName m_name;
};

} // namespace

std::string take_keychain_failure(ErrorPtr error)
{
    std::string message = error && error->message ? error->message : "unknown keychain error";
    std::string_view kind;
    if (error) {
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
            kind = keychain_call_cancelled;
        else if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED)
            || g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_AUTH_FAILED)
            || g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED)
            || g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
            kind = keychain_refused;
        else if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR)
            // No daemon, no bus, a daemon gone mid-call or one that does not answer.
            kind = keychain_unreachable;
    }
    if (kind.empty())
        return message;
    return std::string(kind) + ": " + message;
}

LibsecretStore::LibsecretStore()
    : m_cancellable(g_cancellable_new())
{
}

LibsecretStore::~LibsecretStore() = default;

void LibsecretStore::cancel_calls()
{
    g_cancellable_cancel(m_cancellable.get());
}

Result<std::unique_ptr<SecretEntry>, std::string> LibsecretStore::entry(
    SecretItemName name, SecretPromptListener& prompts, SecretCallsAtEnd at_end)
{
    GCancellable* opening = at_end == SecretCallsAtEnd::Cancelled ? m_cancellable.get() : nullptr;
    GError* raw_error = nullptr;
    // A service of the entry's own rather than the process's shared one, so
    // that its prompts reach this entry's listener. Opening a session reaches
    // the keychain daemon now, so that a missing one is reported here rather
    // than by the first read or write.
    auto service = GObjectPtr<SecretService>(
        secret_service_open_sync(prompting_service_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, opening, &raw_error));
    auto error = ErrorPtr(raw_error);
    if (!service || error)
        return unexpected(take_keychain_failure(std::move(error)));
    own(service.get()).prompts = &prompts;
    own(service.get()).ending = m_cancellable.get();
    own(service.get()).dismissed = false;
    own(service.get()).unasked = false;
    return std::unique_ptr<SecretEntry>(
        std::make_unique<LibsecretEntry>(std::move(service), m_cancellable.get(), at_end, std::move(name)));
}

} // namespace korvane
