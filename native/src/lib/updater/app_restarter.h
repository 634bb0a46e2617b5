#pragma once

#include "platform/result.h"

#include <string>

namespace korvane::updater {

// Starts the program anew. On success it does not return to its caller.
class AppRestarter {
public:
    virtual ~AppRestarter() = default;
    virtual Result<void, std::string> restart() = 0;
};

} // namespace korvane::updater
