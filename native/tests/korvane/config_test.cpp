/*
 * Checks how the client configuration is put together from environment variables, the text of a
 * config file and built-in defaults, and how that file is found on disk. The resolving cases are a
 * table run through resolve_config with a map in place of the real environment, so they touch
 * neither the process environment nor the disk. The file tests build working and fallback folders
 * in temporary directories. Throughout, an entry found first settles the search even when it
 * cannot be used.
 */
#include "korvane/config.h"

#include "support/test_support.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <vector>

namespace korvane {
namespace {

using Environment = std::map<std::string, std::string>;

// The returned lookup refers to the map, which must outlive it. A variable set to empty text gives
// an empty string, while an unset one gives nullopt; several cases depend on that difference.
EnvironmentLookup lookup_in(Environment const& environment)
{
    return [&environment](std::string_view name) -> std::optional<std::string> {
        auto found = environment.find(std::string(name));
        if (found == environment.end())
            return std::nullopt;
        return found->second;
    };
}

constexpr char const* base_url_message = "API_BASE_URL/KORVANE_API_BASE_URL must start with http:// or https://";

// Name doubles as the test name. An absent file means that none was found, which differs from a
// file with unusable text.
struct ConfigCase {
    char const* name;
    Environment environment;
    std::optional<std::string> file;
    // Either the configuration or the error.
    std::optional<KorvaneConfig> config;
    // Must be set whenever config is not, because the test reads it without checking.
    std::optional<KorvaneError> error;
};

// Found by GoogleTest through the namespace of ConfigCase, so a failing case shows its inputs in
// readable form.
void PrintTo(ConfigCase const& c, std::ostream* out)
{
    *out << "environment " << testing::printed(c.environment) << ", file " << testing::printed(c.file);
}

// The default arguments are the expected built-in values, an empty root and 5000 ms, so a case
// spells out just what differs.
KorvaneConfig config(std::string base_url, std::string root = "", std::uint64_t timeout_ms = 5000)
{
    return { std::move(base_url), std::move(root), timeout_ms };
}

class ResolvesConfig : public ::testing::TestWithParam<ConfigCase> { };

TEST_P(ResolvesConfig, FromEnvironmentFileAndDefaults)
{
    auto const& c = GetParam();
    // A view into the case's own string, which lives as long as the parameter does.
    std::optional<std::string_view> file;
    if (c.file)
        file = *c.file;
    auto result = resolve_config(lookup_in(c.environment), file);
    // ASSERT guards both branches, since reading the value of a failed result, or the error of a
    // good one, is not valid.
    if (c.config) {
        ASSERT_TRUE(result) << c.name << ": " << result.error().message;
        EXPECT_EQ(*result, *c.config) << c.name;
    } else {
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), *c.error) << c.name;
    }
}

// GoogleTest accepts letters, digits and underscores in these names and needs them to be unique,
// so case names must keep to that.
std::string name_of(::testing::TestParamInfo<ConfigCase> const& info)
{
    return info.param.name;
}

auto const default_config = config("http://127.0.0.1:8000/v1");
auto const bad_base_url = KorvaneError::backend(base_url_message);

// Settings are chosen one by one: EnvironmentBeatsFile takes its URL from the variable but root
// "docs" and 900 ms from the file. A set variable wins even if empty, so an empty API_BASE_URL is
// an error although the second variable is good. Timeouts differ: text that does not parse, such
// as " 250", falls back to the file's 900. An "api" section hides "korvane" entirely unless it is
// null. One bad value in the file discards all of it, so a quoted timeout loses the base URL too.
INSTANTIATE_TEST_SUITE_P(Config, ResolvesConfig,
    ::testing::Values(ConfigCase { "Defaults", {}, {}, default_config, {} },
        ConfigCase { "EmptyApiBaseUrlFailsWithoutFallingThrough",
            { { "API_BASE_URL", "" }, { "KORVANE_API_BASE_URL", "https://ok.example/v1" } }, {}, {}, bad_base_url },
        ConfigCase { "TrimsBlanksAndTrailingSlashes", { { "API_BASE_URL", " https://10.0.0.5/v1/// \t" } }, {},
            config("https://10.0.0.5/v1"), {} },
        ConfigCase { "SchemeAloneIsRejected", { { "API_BASE_URL", "http://" } }, {}, {}, bad_base_url },
        ConfigCase { "UpperCaseSchemeIsRejected", { { "API_BASE_URL", "HTTP://10.0.0.5/v1" } }, {}, {}, bad_base_url },
        ConfigCase { "SecondVariable", { { "KORVANE_API_BASE_URL", "http://b.example/v1" } }, {},
            config("http://b.example/v1"), {} },
        ConfigCase { "FileBaseUrlIsRejectedLikeAVariable", {}, R"({"api":{"base_url":"ftp://x"}})", {}, bad_base_url },
        ConfigCase { "EnvironmentBeatsFile", { { "API_BASE_URL", "http://env.example/v1" } },
            R"({"api":{"base_url":"http://file.example/v1","timeout_ms":900,"root":"docs"}})",
            config("http://env.example/v1", "docs", 900), {} },
        ConfigCase { "ApiSection", {}, R"({"api":{"base_url":"http://file.example/v1/"},"korvane":{"timeout_ms":1}})",
            config("http://file.example/v1"), {} },
        ConfigCase { "EmptyApiSectionHidesKorvaneSection", {},
            R"({"api":{},"korvane":{"base_url":"http://k.example"}})", default_config, {} },
        ConfigCase { "NullApiSectionFallsToKorvane", {},
            R"({"api":null,"korvane":{"base_url":"http://k.example","root":" a/ b "}})",
            config("http://k.example", "a/b"), {} },
        ConfigCase { "ArrayFormFile", {}, R"([null,{"timeout_ms":7}])", config("http://127.0.0.1:8000/v1", "", 7), {} },
        ConfigCase { "UnknownKeysIgnored", {}, R"({"other":[1,{"x":2}],"api":{"timeout_ms":0,"extra":true}})",
            config("http://127.0.0.1:8000/v1", "", 0), {} },
        ConfigCase { "QuotedTimeoutLosesWholeFile", {},
            R"({"api":{"base_url":"http://file.example","timeout_ms":"9000"}})", default_config, {} },
        ConfigCase { "NegativeTimeoutLosesWholeFile", {},
            R"({"api":{"base_url":"http://file.example","timeout_ms":-1}})", default_config, {} },
        ConfigCase {
            "FractionalTimeoutLosesWholeFile", {}, R"({"api":{"timeout_ms":9000.5,"root":"x"}})", default_config, {} },
        ConfigCase { "DuplicateKeyLosesWholeFile", {},
            R"({"api":{"base_url":"http://a"},"api":{"base_url":"http://b"}})", default_config, {} },
        ConfigCase { "SectionNotAnObjectLosesWholeFile", {}, R"({"api":"http://a","korvane":{"root":"x"}})",
            default_config, {} },
        ConfigCase { "ByteOrderMarkLosesWholeFile", {}, "\xEF\xBB\xBF{\"api\":{\"root\":\"x\"}}", default_config, {} },
        ConfigCase { "TrailingTextLosesWholeFile", {}, R"({"api":{"root":"x"}} {})", default_config, {} },
        ConfigCase {
            "PlusTimeout", { { "KORVANE_TIMEOUT_MS", "+250" } }, {}, config("http://127.0.0.1:8000/v1", "", 250), {} },
        ConfigCase {
            "ZeroTimeout", { { "KORVANE_TIMEOUT_MS", "0" } }, {}, config("http://127.0.0.1:8000/v1", "", 0), {} },
        ConfigCase { "LargestTimeout", { { "KORVANE_TIMEOUT_MS", "18446744073709551615" } }, {},
            config("http://127.0.0.1:8000/v1", "", 18446744073709551615ull), {} },
        ConfigCase { "BlankBeforeDigitsIgnored", { { "KORVANE_TIMEOUT_MS", " 250" } }, R"({"api":{"timeout_ms":900}})",
            config("http://127.0.0.1:8000/v1", "", 900), {} },
        ConfigCase { "MinusIgnored", { { "KORVANE_TIMEOUT_MS", "-1" } }, {}, default_config, {} },
        ConfigCase { "FractionIgnored", { { "KORVANE_TIMEOUT_MS", "1.5" } }, {}, default_config, {} },
        ConfigCase { "EmptyTimeoutIgnored", { { "KORVANE_TIMEOUT_MS", "" } }, R"({"korvane":{"timeout_ms":42}})",
            config("http://127.0.0.1:8000/v1", "", 42), {} },
        ConfigCase { "OverflowIgnored", { { "KORVANE_TIMEOUT_MS", "18446744073709551616" } }, {}, default_config, {} },
        ConfigCase { "LonePlusIgnored", { { "KORVANE_TIMEOUT_MS", "+" } }, {}, default_config, {} },
        ConfigCase { "RootNormalized", { { "KORVANE_ROOT", "  a / b//c " } }, {},
            config("http://127.0.0.1:8000/v1", "a/b/c"), {} },
        ConfigCase { "EmptyRootVariableBeatsFile", { { "KORVANE_ROOT", "" } }, R"({"api":{"root":"docs"}})",
            default_config, {} },
        ConfigCase { "AbsoluteRootFails", { { "KORVANE_ROOT", "/data" } }, {}, {},
            KorvaneError::invalid_path("Absolute paths are not allowed") },
        ConfigCase { "DotRootFails", {}, R"({"api":{"root":"a/../b"}})", {},
            KorvaneError::invalid_path("Dot path segments are not allowed") },
        ConfigCase { "BaseUrlFailureComesFirst", { { "API_BASE_URL", "x" }, { "KORVANE_ROOT", "/data" } }, {}, {},
            bad_base_url }),
    name_of);

TEST(ParseUnsignedDecimal, AcceptsDigitsWithOnePlus)
{
    // Leading zeros are allowed and do not mean octal.
    EXPECT_EQ(parse_unsigned_decimal("007"), 7u);
    EXPECT_EQ(parse_unsigned_decimal("+0"), 0u);
    // The whole text must be one number: a second plus, a trailing blank or an exponent gives
    // nullopt, not the part that could be read.
    EXPECT_EQ(parse_unsigned_decimal("++1"), std::nullopt);
    EXPECT_EQ(parse_unsigned_decimal("1 "), std::nullopt);
    EXPECT_EQ(parse_unsigned_decimal("1e3"), std::nullopt);
}

void write_file(std::filesystem::path const& path, std::string const& text)
{
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // caller reads it. Binary mode writes the bytes unchanged.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(ReadConfigFile, LooksInTheWorkingFolderThenTheFallback)
{
    auto root = testing::make_temp_dir("config-file");
    auto working = root / "working";
    auto fallback = root / "fallback";
    std::filesystem::create_directories(working);
    std::filesystem::create_directories(fallback);

    // Both folders exist but hold no file yet.
    EXPECT_EQ(read_config_file(working, fallback), std::nullopt);

    write_file(fallback / "korvane.app.json", "fallback");
    EXPECT_EQ(read_config_file(working, fallback), "fallback");

    // The fallback file is still there, so this shows that the working folder comes first.
    write_file(working / "korvane.app.json", "working");
    EXPECT_EQ(read_config_file(working, fallback), "working");

    // Without a working folder the search gives nothing, although the fallback file exists.
    EXPECT_EQ(read_config_file(std::nullopt, fallback), std::nullopt);
}

TEST(ReadConfigFile, AnUnreadableEntryFoundFirstMeansNoFile)
{
    auto root = testing::make_temp_dir("config-file-unreadable");
    auto working = root / "working";
    auto fallback = root / "fallback";
    std::filesystem::create_directories(working / "korvane.app.json");
    std::filesystem::create_directories(fallback);
    // A readable fallback makes the checks below meaningful: nullopt then proves that the search
    // stopped at the first entry.
    write_file(fallback / "korvane.app.json", "fallback");

    // A folder of that name is found first, and cannot be read.
    EXPECT_EQ(read_config_file(working, fallback), std::nullopt);

    std::filesystem::remove(working / "korvane.app.json");
    // The byte FF cannot occur in UTF-8, so this regular file is found and opened but its text is
    // refused.
    write_file(working / "korvane.app.json", "{\"api\":\xFF}");
    EXPECT_EQ(read_config_file(working, fallback), std::nullopt);
}

TEST(ReadConfigFile, AnEntryThatIsNoRegularFileMeansNoFile)
{
    struct Case {
        char const* name;
        std::function<void(std::filesystem::path const&)> make;
    };
    // Opening a fifo for reading can block until a writer comes, and /dev/zero never ends, so a
    // plain read could hang on either. The dangling link must count as found although its target
    // does not exist. The last is valid JSON, 10 bytes followed by 2 MiB of blanks, so size alone
    // rules it out.
    for (auto const& c : std::vector<Case> {
             { "fifo", [](auto const& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); } },
             { "link_to_dev_zero", [](auto const& p) { std::filesystem::create_symlink("/dev/zero", p); } },
             { "dangling_link", [](auto const& p) { std::filesystem::create_symlink(p.parent_path() / "gone", p); } },
             { "valid_file_padded_past_the_cap",
                 [](auto const& p) { write_file(p, "{\"api\":{}}" + std::string(2 << 20, ' ')); } },
         }) {
        SCOPED_TRACE(c.name);
        // A folder per case keeps one case's entry from being found by the next.
        auto root = testing::make_temp_dir(std::string("config-file-") + c.name);
        std::filesystem::create_directories(root / "working");
        std::filesystem::create_directories(root / "fallback");
        write_file(root / "fallback" / "korvane.app.json", "fallback");
        c.make(root / "working" / "korvane.app.json");
        // Found first and unreadable: neither it nor the fallback is used.
        EXPECT_EQ(read_config_file(root / "working", root / "fallback"), std::nullopt);
    }
}

TEST(ConfigFileFallback, IsTheRepositoryRoot)
{
    // Both paths are brought to canonical form first, so links or ".." segments in either spelling
    // do not make equal folders differ.
    EXPECT_EQ(std::filesystem::weakly_canonical(config_file_fallback_dir()),
        std::filesystem::weakly_canonical(KORVANE_REPO_ROOT));
}

} // namespace
} // namespace korvane
