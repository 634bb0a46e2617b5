#pragma once

#include "platform/result.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Names one generic-password item of the system keychain. `server_origin`
// is kept with the item: a secret is only handed back to the server that it
// was stored for.
struct SecretItemName {
    std::string service;
    std::string account;
    std::string server_origin;
};

// One opened keychain item. Failures are the keychain layer's own texts.
class SecretEntry {
public:
    virtual ~SecretEntry() = default;

    // Adds the item, or replaces the one item of this service and account
    // (whatever server it was stored for).
    virtual Result<void, std::string> store(std::string_view secret) = 0;

    // The secret, or none when there is no item of this service and account
    // for this server.
    virtual Result<std::optional<std::string>, std::string> read() = 0;

    // Deletes the item of this service and account; no item is success.
    virtual Result<void, std::string> clear() = 0;
};

// The system keychain.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Opens the keychain for one item; fails when the keychain cannot be reached.
    virtual Result<std::unique_ptr<SecretEntry>, std::string> entry(SecretItemName name) = 0;
};

} // namespace korvane
