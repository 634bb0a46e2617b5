#pragma once

#include "korvane/error.h"
#include "korvane/request.h"
#include "korvane/response_bounds.h"
#include "platform/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

inline constexpr std::string_view default_base_url = "http://127.0.0.1:8000/v1";
inline constexpr std::uint64_t default_timeout_ms = 5000;

struct KorvaneConfig {
    // The API root every request path is appended to; never ends in "/".
    std::string base_url;
    // A normalized relative path, empty when not configured; reported by the
    // health check, never part of a request path.
    std::string root;
    // Time-out in milliseconds for connecting, and for any silence of a
    // request (no byte moving either way) but the wait for the answer to one
    // that is not a GET; not for its whole length.
    std::uint64_t timeout_ms { default_timeout_ms };
    ResponseBounds response_bounds {};
    // The wait for the answer to a request that is not a GET, once it has been
    // sent whole (the HTTP client's answer wait); not a setting of its own.
    std::uint64_t answer_wait_ms { default_answer_wait_ms };

    bool operator==(KorvaneConfig const&) const = default;
};

// Looks up an environment variable: none when unset or not valid UTF-8.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

std::optional<std::string> process_environment(std::string_view name);

// The text of korvane.app.json in `working_dir`, else in `fallback_dir`; none
// when neither has the entry, or when the entry found first cannot be read as
// UTF-8 text (a folder, no permission, other bytes).
std::optional<std::string> read_config_file(
    std::optional<std::filesystem::path> const& working_dir, std::filesystem::path const& fallback_dir);

// The developer fallback folder: the parent of the source folder this program
// was built from, so that a run from the build tree finds the repository's file.
std::filesystem::path config_file_fallback_dir();

// The configuration from the environment and the file's text (none when
// there is no file), or the first failure in the order base URL, root. A file
// that does not read as AppConfigFile counts as none.
Result<KorvaneConfig, KorvaneError> resolve_config(
    EnvironmentLookup const& environment, std::optional<std::string_view> file_text);

// resolve_config over the process environment and the file found from the
// current working directory.
Result<KorvaneConfig, KorvaneError> config_from_environment();

// Digits with one optional leading '+', no sign '-', no white space, no overflow.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

} // namespace korvane
