#pragma once

#include "platform/opener.h"

#include <string>
#include <vector>

namespace korvane::testing {

// Records each URL it is handed and answers `accepts`.
class FakeOpener final : public Opener {
public:
    std::vector<std::string> opened;
    bool accepts { true };

    bool open_url(std::string const& url) override
    {
        opened.push_back(url);
        return accepts;
    }
};

} // namespace korvane::testing
