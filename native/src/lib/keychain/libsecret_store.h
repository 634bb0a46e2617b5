#pragma once

#include "base/glib/glib_handles.h"
#include "base/glib/gobject_ptr.h"
#include "platform/secret_store.h"

#include <string>
#include <string_view>

typedef struct _GCancellable GCancellable;

namespace korvane {

// How a keychain failure's text begins, by what happened, so that the page can
// tell them apart from each other and from a missing item (which is no failure).
// The user dismissed the keychain's prompt (to unlock it, or to create its keyring).
inline constexpr std::string_view keychain_not_unlocked = "the system keychain was not unlocked";
// The keychain had to ask the user and could not: no prompter to show its prompt.
inline constexpr std::string_view keychain_could_not_ask
    = "the system keychain could not ask for its password: no prompter is running";
// No keychain daemon, no session bus, a daemon gone mid-call or one that does not answer.
inline constexpr std::string_view keychain_unreachable = "the system keychain could not be reached";
// The keychain answered and said no: locked without a way to ask the user, or access denied.
inline constexpr std::string_view keychain_refused = "the system keychain refused access";
// The program is ending.
inline constexpr std::string_view keychain_call_cancelled = "the keychain call was cancelled as the program ends";

// The text of a keychain call's error: the kind of failure above and ": ",
// then the keychain layer's own message; just the message for any other
// failure.
std::string take_keychain_failure(ErrorPtr error);

// The keychain over the Secret Service (gnome-keyring, KWallet) through
// libsecret. Items are kept in the default collection under the attributes
// "service", "account" and "server-origin". A store into a keychain without
// a default collection creates one, which the keychain asks the user about.
class LibsecretStore final : public SecretStore {
public:
    LibsecretStore();
    LibsecretStore(LibsecretStore const&) = delete;
    LibsecretStore& operator=(LibsecretStore const&) = delete;
    ~LibsecretStore() override;

    Result<std::unique_ptr<SecretEntry>, std::string> entry(
        SecretItemName name, SecretPromptListener& prompts, SecretCallsAtEnd at_end) override;

    // Ends every call in flight of its entries whose calls are cancelled at
    // the end, and fails every later one at once; dismisses the prompt of any
    // call, and every later prompt at once: for the end of the program, so
    // that no prompt left open holds it up. Any thread.
    void cancel_calls();

private:
    GObjectPtr<GCancellable> m_cancellable;
};

} // namespace korvane
