#pragma once

#include "platform/secret_store.h"

typedef struct _GCancellable GCancellable;

namespace korvane {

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
        SecretItemName name, SecretPromptListener& prompts) override;

    // Ends every call of its entries in flight, and the prompt it waits on,
    // and fails every later one at once: for the end of the program, so that
    // no prompt left open holds it up. Any thread.
    void cancel_calls();

private:
    GCancellable* m_cancellable;
};

} // namespace korvane
