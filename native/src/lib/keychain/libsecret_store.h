#pragma once

#include "platform/secret_store.h"

namespace korvane {

// The keychain over the Secret Service (gnome-keyring, KWallet) through
// libsecret. Items are kept in the default collection under the attributes
// "service", "account" and "server-origin". A store into a keychain without
// a default collection creates one, which the keychain asks the user about.
class LibsecretStore final : public SecretStore {
public:
    Result<std::unique_ptr<SecretEntry>, std::string> entry(
        SecretItemName name, SecretPromptListener& prompts) override;
};

} // namespace korvane
