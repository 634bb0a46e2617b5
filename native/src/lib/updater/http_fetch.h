#pragma once

#include "platform/result.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace korvane::updater {

struct FetchOptions {
    std::string user_agent;
    // Whole-transfer limit; 0 for none (package downloads use the stall limit instead).
    long timeout_ms { 0 };
    long connect_timeout_ms { 30'000 };
    // A transfer slower than 1 byte per second for this long is given up.
    long stall_timeout_ms { 60'000 };
    std::uint64_t max_bytes { 0 };
};

struct FetchedText {
    long status { 0 };
    std::string body;
};

// GET over http or https only (redirects included). Any HTTP status is answered;
// a transport failure, an over-long body or a body cut short is an error.
Result<FetchedText, std::string> fetch_text(std::string const& url, FetchOptions const& options);

// GET into an open file; anything but status 200 is an error.
Result<void, std::string> fetch_to_file(std::string const& url, std::FILE* file, FetchOptions const& options);

} // namespace korvane::updater
