#pragma once

#include <string>

namespace korvane {

// Opens URLs with the system (the default browser, mail client, ...).
class Opener {
public:
    virtual ~Opener() = default;
    // True when the system accepted the URL.
    virtual bool open_url(std::string const& url) = 0;
};

} // namespace korvane
