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

// Hears of the system's own prompts to the user (the password of a new
// keyring, the unlocking of a locked one) that a keychain call waits on.
// Called on the thread of the call: shown before the prompt comes up, ended
// once the user has answered it or it went away.
class SecretPromptListener {
public:
    virtual ~SecretPromptListener() = default;
    virtual void prompt_shown() = 0;
    virtual void prompt_ended() = 0;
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

// What the end of the program does to the calls of an entry in flight. A
// prompt is dismissed either way: nobody answers one while the program ends.
enum class SecretCallsAtEnd {
    // Cancelled at once, so that the end waits on none of them.
    Cancelled,
    // Left to finish within the end's deadline: for a secret that exists
    // nowhere else, such as a token the server has just rotated.
    Finished,
};

// The system keychain.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Opens the keychain for one item; fails when the keychain cannot be
    // reached. The entry's calls tell `prompts` of every prompt they wait on;
    // it outlives the entry.
    virtual Result<std::unique_ptr<SecretEntry>, std::string> entry(
        SecretItemName name, SecretPromptListener& prompts, SecretCallsAtEnd at_end)
        = 0;
};

} // namespace korvane
