#include "base/url.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

struct UrlCase {
    char const* input;
    char const* scheme;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    char const* path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

void PrintTo(UrlCase const& c, std::ostream* out)
{
    *out << testing::printed(c.input);
}

class ParsesUrl : public ::testing::TestWithParam<UrlCase> { };

TEST_P(ParsesUrl, IntoItsParts)
{
    auto const& expected = GetParam();
    auto url = parse_url(expected.input);
    ASSERT_TRUE(url) << expected.input;
    EXPECT_EQ(url->scheme, expected.scheme);
    EXPECT_EQ(url->host, expected.host);
    EXPECT_EQ(url->port, expected.port);
    EXPECT_EQ(url->path, expected.path);
    EXPECT_EQ(url->query, expected.query);
    EXPECT_EQ(url->fragment, expected.fragment);
}

INSTANTIATE_TEST_SUITE_P(Url, ParsesUrl,
    ::testing::Values(UrlCase { "HTTP://10.0.0.5/v1", "http", "10.0.0.5", {}, "/v1", {}, {} },
        UrlCase { "https://10.0.0.5:443", "https", "10.0.0.5", {}, "/", {}, {} },
        UrlCase { "http://10.0.0.5:80/", "http", "10.0.0.5", {}, "/", {}, {} },
        UrlCase { "http://10.0.0.5:8080/", "http", "10.0.0.5", 8080, "/", {}, {} },
        UrlCase { "https://Example.COM:8443", "https", "example.com", 8443, "/", {}, {} },
        UrlCase { "http://10.0.0.5/?", "http", "10.0.0.5", {}, "/", "", {} },
        UrlCase { "http://10.0.0.5/#", "http", "10.0.0.5", {}, "/", {}, "" },
        UrlCase { "http://h/p?a=1&b=%20c#frag ment", "http", "h", {}, "/p", "a=1&b=%20c", "frag%20ment" },
        UrlCase { "http://[::1]:8000", "http", "[::1]", 8000, "/", {}, {} },
        UrlCase { "http://[2001:DB8:0:0:1:0:0:1]/", "http", "[2001:db8::1:0:0:1]", {}, "/", {}, {} },
        UrlCase { "http://[::ffff:192.168.0.1]/", "http", "[::ffff:c0a8:1]", {}, "/", {}, {} },
        UrlCase { "http://[1:0:0:2:0:0:0:3]/", "http", "[1:0:0:2::3]", {}, "/", {}, {} },
        UrlCase { "http://0x7f.1/", "http", "127.0.0.1", {}, "/", {}, {} },
        UrlCase { "http://3232235521/", "http", "192.168.0.1", {}, "/", {}, {} },
        UrlCase { "http://b\xC3\xBC"
                  "cher.example/",
            "http", "xn--bcher-kva.example", {}, "/", {}, {} },
        UrlCase { "http://user:pa%20ss@host/", "http", "host", {}, "/", {}, {} },
        UrlCase { "http://a@b@host/", "http", "host", {}, "/", {}, {} },
        UrlCase { "http://EXAMPLE.com./a/../b/./c", "http", "example.com.", {}, "/b/c", {}, {} },
        UrlCase { "http://h/a/%2e%2E/b/..", "http", "h", {}, "/", {}, {} },
        UrlCase { "http://h/a b\"c", "http", "h", {}, "/a%20b%22c", {}, {} },
        UrlCase { "http:\\\\h\\a\\b", "http", "h", {}, "/a/b", {}, {} },
        UrlCase { "http:h/a", "http", "h", {}, "/a", {}, {} },
        UrlCase { " \thttp://h/a\n/b \x01", "http", "h", {}, "/a/b", {}, {} },
        UrlCase {
            "korvane://integrations/google/connected", "korvane", "integrations", {}, "/google/connected", {}, {} },
        UrlCase { "korvane://Host", "korvane", "Host", {}, "", {}, {} },
        UrlCase { "myserver:8000", "myserver", {}, {}, "8000", {}, {} },
        UrlCase { "mailto:someone@example.com?subject=hi", "mailto", {}, {}, "someone@example.com", "subject=hi", {} },
        UrlCase { "file:///tmp/a%20b", "file", "", {}, "/tmp/a%20b", {}, {} },
        UrlCase { "file://localhost/etc", "file", "", {}, "/etc", {}, {} }));

class RejectsUrl : public ::testing::TestWithParam<char const*> { };

TEST_P(RejectsUrl, AsNotAnAbsoluteUrl)
{
    EXPECT_FALSE(parse_url(GetParam())) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Url, RejectsUrl,
    ::testing::Values("myserver", "", "   ", "/v1/health", "1http://h/", "http://", "http:///", "http://user@/",
        "http://:80/", "http://h:99999/", "http://h:8o/", "http://[::1/", "http://[::1::2]/",
        "http://[1:2:3:4:5:6:7:8:9]/", "http://a b/", "http://a%20b/", "http://a<b/", "http://1.2.3.256/",
        "http://1.2.3.4.5/", "http://foo.0x/", "korvane://a b/"));

TEST(Url, KeepsUserInfoApartFromTheHost)
{
    auto url = parse_url("https://me:se:cret@h.example/");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->username, "me");
    EXPECT_EQ(url->password, "se%3Acret");
    EXPECT_EQ(url->host, "h.example");
}

TEST(Url, SerializesBackToTheNormalizedForm)
{
    struct Case {
        char const* input;
        char const* href;
    };
    for (auto [input, href] : {
             Case { "HTTPS://User@Example.com:443/a/./b?q#f", "https://User@example.com/a/b?q#f" },
             Case { "http://[0:0::1]:8080", "http://[::1]:8080/" },
             Case { "korvane://integrations/google/connected", "korvane://integrations/google/connected" },
             Case { "web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/" },
             Case { "http://h/?", "http://h/?" },
         }) {
        auto url = parse_url(input);
        ASSERT_TRUE(url) << input;
        EXPECT_EQ(url->href(), href) << input;
    }
}

TEST(Url, OriginIsTheSchemeHostAndPortOfAReachableAddress)
{
    struct Case {
        char const* input;
        std::optional<std::string> origin;
    };
    for (auto const& [input, origin] : {
             Case { "http://127.0.0.1:8000/v1", "http://127.0.0.1:8000" },
             Case { "HTTPS://user:pw@Work.Example:443/a?q#f", "https://work.example" },
             Case { "http://[0:0::1]:9/", "http://[::1]:9" },
             Case { "wss://h.example:8443/socket", "wss://h.example:8443" },
             // Opaque origins: nothing a server or a stored secret could be told apart by.
             Case { "file:///etc/passwd", std::nullopt },
             Case { "file://host/share", std::nullopt },
             Case { "korvane://integrations/google", std::nullopt },
             Case { "mailto:a@b.example", std::nullopt },
         }) {
        auto url = parse_url(input);
        ASSERT_TRUE(url) << input;
        EXPECT_EQ(url->origin(), origin) << input;
    }
}

TEST(Url, ResolvesAReferenceAgainstABase)
{
    struct Case {
        char const* base;
        char const* reference;
        char const* href; // empty: no URL
    };
    for (auto [base, reference, href] : {
             Case { "https://hub.example/a/b?q#f", "https://cdn.example/x", "https://cdn.example/x" },
             Case { "https://hub.example/a/b?q#f", "//cdn.example:8443/x", "https://cdn.example:8443/x" },
             Case { "https://hub.example/a/b?q#f", "/x/y?z", "https://hub.example/x/y?z" },
             Case { "https://hub.example/a/b?q#f", "c", "https://hub.example/a/c" },
             Case { "https://hub.example/a/b?q#f", "../../../c", "https://hub.example/c" },
             Case { "https://hub.example/a/b?q#f", "?r", "https://hub.example/a/b?r" },
             Case { "https://hub.example/a/b?q#f", "#g", "https://hub.example/a/b?q#g" },
             Case { "https://hub.example/a/b?q#f", "", "https://hub.example/a/b?q" },
             Case { "https://user@hub.example:8443/a", " /x\t ", "https://user@hub.example:8443/x" },
             Case { "https://hub.example/a", "\\\\cdn.example\\x", "https://cdn.example/x" },
             Case { "korvane://host", "x", "korvane://host/x" },
             Case { "https://hub.example/a", "https://", "" },
             Case { "mailto:a@b.c", "x", "" },
         }) {
        SCOPED_TRACE(std::string(base) + " + " + reference);
        auto parsed = parse_url(base);
        ASSERT_TRUE(parsed);
        auto resolved = resolve_url(*parsed, reference);
        if (*href == '\0') {
            EXPECT_FALSE(resolved) << resolved->href();
            continue;
        }
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->href(), href);
    }
}

TEST(FormUrlencoded, SplitsDecodesAndKeepsOrder)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(parse_form_urlencoded("code=a%2Bb&state=x+y&&flag&=v&e=%zz&u=%C3%A9&bad=%FF"),
        (Pairs { { "code", "a+b" }, { "state", "x y" }, { "flag", "" }, { "", "v" }, { "e", "%zz" },
            { "u", "\xC3\xA9" }, { "bad", "\xEF\xBF\xBD" } }));
    EXPECT_EQ(parse_form_urlencoded(""), Pairs {});
    EXPECT_EQ(parse_form_urlencoded("a=1=2"), (Pairs { { "a", "1=2" } }));
}

} // namespace
} // namespace korvane
