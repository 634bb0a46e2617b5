/*
 * Produces the service configuration from environment variables, an optional JSON file and
 * built-in defaults, in that order of preference. config_from_environment finds the file's text
 * and passes it with the variable lookup to resolve_config, which touches neither the disk nor the
 * process itself and can therefore be given other sources. A bad base URL or root is an error,
 * while a bad timeout variable or file is passed over.
 */
#include "korvane/config.h"

#include "base/record.h"
#include "base/text.h"
#include "korvane/paths.h"
#include "korvane/records/config_file.h"
#include "korvane/small_file.h"

#include <cstdlib>
#include <limits>

namespace korvane {

namespace {

constexpr std::string_view config_file_name = "korvane.app.json";

std::optional<std::string> read_text_file(std::filesystem::path const& path)
{
    auto text = read_small_regular_file(path);
    if (!text || !is_valid_utf8(*text))
        return std::nullopt;
    return text;
}

// The entry itself, not what a link names: a link found first is an entry
// that cannot be read, as a folder is.
bool entry_exists(std::filesystem::path const& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::string without_trailing_slashes(std::string_view text)
{
    while (text.ends_with('/'))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

std::optional<std::string> process_environment(std::string_view name)
{
    // getenv needs a terminated string, which a view does not promise, hence the copy. A variable
    // set to nothing yields an empty string, not an absent value.
    char const* value = std::getenv(std::string(name).c_str());
    if (!value || !is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> read_config_file(
    std::optional<std::filesystem::path> const& working_dir, std::filesystem::path const& fallback_dir)
{
    // Without a working directory the fallback is not tried either.
    if (!working_dir)
        return std::nullopt;
    auto in_working_dir = *working_dir / config_file_name;
    // The first entry found settles the search: if it cannot be read, the result is empty and the
    // fallback is not consulted.
    if (entry_exists(in_working_dir))
        return read_text_file(in_working_dir);
    if (fallback_dir.empty())
        return std::nullopt;
    auto in_fallback = fallback_dir / config_file_name;
    if (entry_exists(in_fallback))
        return read_text_file(in_fallback);
    return std::nullopt;
}

std::filesystem::path config_file_fallback_dir()
{
    // This file is <repo>/native/src/korvane/config.cpp; the build passes its absolute path.
    std::filesystem::path source(__FILE__);
    if (!source.is_absolute())
        return {};
    // The four steps go up through korvane, src and native to the repository, so moving this
    // source file to another depth changes the result.
    return source.parent_path().parent_path().parent_path().parent_path();
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        unsigned digit = static_cast<unsigned>(c - '0');
        // Tests before multiplying, so the value cannot wrap. With 1844674407370955161 read so
        // far, a final 5 gives the 64-bit maximum and passes, while a 6 lowers the limit to
        // 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

Result<KorvaneConfig, KorvaneError> resolve_config(
    EnvironmentLookup const& environment, std::optional<std::string_view> file_text)
{
    std::optional<KorvaneFileConfig> section;
    if (file_text) {
        if (auto file = decode_record_text<AppConfigFile>(*file_text)) {
            // When `api` is given, `korvane` is not consulted even for keys `api` lacks.
            section = file->api ? std::move(file->api) : std::move(file->korvane);
        }
    }

    std::string base_url;
    // A variable that is set wins even when empty, so an empty API_BASE_URL ends in the error
    // below instead of falling through to the next source.
    if (auto value = environment("API_BASE_URL"))
        base_url = *value;
    else if (auto second = environment("KORVANE_API_BASE_URL"))
        base_url = *second;
    else if (section && section->base_url)
        base_url = *section->base_url;
    else
        base_url = default_base_url;
    base_url = without_trailing_slashes(trim_unicode_whitespace(base_url));
    if (!base_url.starts_with("http://") && !base_url.starts_with("https://"))
        return KorvaneError::backend("API_BASE_URL/KORVANE_API_BASE_URL must start with http:// or https://");

    std::uint64_t timeout_ms = default_timeout_ms;
    std::optional<std::uint64_t> from_variable;
    if (auto value = environment("KORVANE_TIMEOUT_MS"))
        from_variable = parse_unsigned_decimal(*value);
    // Text that is not a number counts as unset and lets the file decide; a zero is a number and
    // is kept.
    if (from_variable)
        timeout_ms = *from_variable;
    else if (section && section->timeout_ms)
        timeout_ms = *section->timeout_ms;

    std::string root;
    if (auto value = environment("KORVANE_ROOT"))
        root = *value;
    else if (section && section->root)
        root = *section->root;
    // With no source the root is empty, and it is normalized like a given one.
    auto normalized_root = normalize_relative_path(root);
    if (!normalized_root)
        return normalized_root.error();

    return KorvaneConfig { std::move(base_url), std::move(*normalized_root), timeout_ms };
}

Result<KorvaneConfig, KorvaneError> config_from_environment()
{
    std::error_code error;
    std::optional<std::filesystem::path> working_dir = std::filesystem::current_path(error);
    if (error)
        working_dir.reset();
    auto file_text = read_config_file(working_dir, config_file_fallback_dir());
    std::optional<std::string_view> text;
    // The view points into file_text, which has to live until resolve_config returns.
    if (file_text)
        text = *file_text;
    return resolve_config(process_environment, text);
}

} // namespace korvane
