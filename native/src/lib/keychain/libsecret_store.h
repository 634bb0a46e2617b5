#pragma once

#include "platform/secret_store.h"

namespace korvane {

// The keychain over the Secret Service (gnome-keyring, KWallet) through
// libsecret. Items are kept in the default collection under the attributes
// "service", "account" and "server-origin".
class LibsecretStore final : public SecretStore {
public:
    Result<std::unique_ptr<SecretEntry>, std::string> entry(SecretItemName name) override;
};

} // namespace korvane
