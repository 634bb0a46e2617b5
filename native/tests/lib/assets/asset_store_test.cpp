/*
 * Small in-memory sites of Brotli-compressed files are put behind an AssetStore, and the tests
 * check what comes back for a key or a URL path. Fixture compresses the files it is given, lists
 * them in path order as embedded assets, and its store() makes a new AssetStore from those lists
 * on each call. The parameterized cases share one constant site, while the tests with random or
 * damaged data build a Fixture of their own and may change its assets before asking for a store.
 * Percent decoding is checked by itself, without a store.
 */
#include "lib/assets/asset_store.h"

#include "support/test_support.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <random>

namespace korvane {
namespace {

std::vector<unsigned char> compress(std::string_view data)
{
    // size is the buffer's capacity going into the encoder and the stream's length coming out, so
    // the buffer can be cut down only after the call.
    size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 16;
    std::vector<unsigned char> out(size);
    EXPECT_TRUE(BrotliEncoderCompress(
        9, 22, BROTLI_MODE_GENERIC, data.size(), reinterpret_cast<uint8_t const*>(data.data()), &size, out.data()));
    out.resize(size);
    return out;
}

std::string text(std::vector<std::uint8_t> const& bytes)
{
    return { bytes.begin(), bytes.end() };
}

struct Fixture {
    std::vector<std::pair<std::string, std::vector<unsigned char>>> streams;
    std::vector<EmbeddedAsset> assets;
    // Stays empty in these tests; it is there to fill the store's second list.
    std::vector<std::string_view> hashes;

    explicit Fixture(std::vector<std::pair<std::string, std::string>> files)
    {
        // Sorting means that indexes into streams and assets follow the paths, not the order in
        // which a test lists its files.
        std::sort(files.begin(), files.end());
        for (auto& [path, content] : files)
            streams.emplace_back(path, compress(content));
        // By now streams has stopped growing, so its elements no longer move while assets is
        // filled from them.
        for (auto& [path, stream] : streams)
            assets.push_back({ path, stream });
    }

    AssetStore store() const { return AssetStore({ assets, hashes }); }
};

Fixture const& site()
{
    // Built on the first call and shared by the cases after it, so the files are compressed once;
    // const keeps one case from changing the site for the next.
    static Fixture const fixture({
        { "/index.html", "<!doctype html><title>host</title>" },
        { "/about.html", "<!doctype html>about" },
        { "/docs/index.html", "<!doctype html>docs" },
        { "/assets/app-AbCd1234.js", "console.log(1)" },
        { "/assets/logo-AbCd1234.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>" },
        { "/assets/caf\xc3\xa9.css", "body{}" },
        { "/assets/sound-AbCd1234.mp3", "ID3\x03rest" },
    });
    return fixture;
}

struct ServeCase {
    char const* name;
    char const* url_path;
    char const* key;
    char const* content_type;
};

// GoogleTest finds this by its name and prints the URL path when a case fails, instead of the
// struct's raw bytes.
void PrintTo(ServeCase const& c, std::ostream* out)
{
    *out << testing::printed(c.url_path);
}

class AssetServeTest : public ::testing::TestWithParam<ServeCase> { };

TEST_P(AssetServeTest, ServesWithFallbacks)
{
    auto const& c = GetParam();
    // The store is a temporary, gone at the end of this statement, so the result has to be usable
    // without it.
    auto served = site().store().serve(c.url_path);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->key, c.key);
    EXPECT_EQ(served->content_type, c.content_type);
}

// A path that matches no file, such as /chat or the missing script under /assets, is expected to
// give /index.html as text/html. The case names become part of the test names, so they must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, AssetServeTest,
    ::testing::Values(ServeCase { "root", "/", "/index.html", "text/html" },
        ServeCase { "empty", "", "/index.html", "text/html" },
        ServeCase { "client_route", "/chat", "/index.html", "text/html" },
        ServeCase { "missing_chunk", "/assets/gone-12345678.js", "/index.html", "text/html" },
        ServeCase { "html_suffix", "/about", "/about.html", "text/html" },
        ServeCase { "folder_index", "/docs", "/docs/index.html", "text/html" },
        ServeCase { "script", "/assets/app-AbCd1234.js", "/assets/app-AbCd1234.js", "text/javascript" },
        ServeCase { "svg_by_extension", "/assets/logo-AbCd1234.svg", "/assets/logo-AbCd1234.svg", "image/svg+xml" },
        ServeCase { "sniffed_mp3", "/assets/sound-AbCd1234.mp3", "/assets/sound-AbCd1234.mp3", "audio/mpeg" },
        ServeCase { "percent_encoded_key", "/assets/caf%C3%A9.css", "/assets/caf\xc3\xa9.css", "text/css" },
        ServeCase { "double_slash", "//about", "/about.html", "text/html" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(AssetStore, IncompressibleFileDecodesToItsExactSize)
{
    // Random bytes hardly compress, and the fixed seed gives the same ones on each run. The stream
    // comes out longer than the file, which the assertion below makes sure of before the decoded
    // size is tested.
    std::string noise(70000, '\0');
    std::mt19937 random(7);
    for (auto& c : noise)
        c = static_cast<char>(random());
    Fixture fixture({ { "/noise.bin", noise } });
    ASSERT_GT(fixture.streams[0].second.size(), noise.size());
    auto bytes = fixture.store().get("/noise.bin");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(text(*bytes), noise);
}

TEST(AssetStore, CorruptOrTruncatedStreamBehavesAsMissing)
{
    Fixture fixture({ { "/index.html", "<!doctype html>host" }, { "/page.html", std::string(20000, 'x') + "tail" } });
    auto& stream = fixture.streams[1].second;
    auto truncated = std::vector<unsigned char>(stream.begin(), stream.begin() + stream.size() / 2);
    // Index 1 is /page.html, since the paths are sorted and /index.html comes first.
    fixture.assets[1].stored = truncated;
    EXPECT_FALSE(fixture.store().get("/page.html"));
    // /page would normally find /page.html, as /about does in the shared site. With that stream
    // unreadable, the lookup has to go on to /index.html.
    auto served = fixture.store().serve("/page");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->key, "/index.html");

    std::vector<unsigned char> garbage(64, 0xff);
    fixture.assets[1].stored = garbage;
    EXPECT_FALSE(fixture.store().get("/page.html"));
}

TEST(AssetStore, PercentDecodingReplacesInvalidUtf8)
{
    EXPECT_EQ(percent_decode_path("/a%20b"), "/a b");
    // The byte 0xff never occurs in UTF-8, so it becomes U+FFFD, which is written as the bytes EF
    // BF BD.
    EXPECT_EQ(percent_decode_path("/%ff"), "/\xef\xbf\xbd");
    // Neither escape has two hex digits after its percent sign, so both stay as they are.
    EXPECT_EQ(percent_decode_path("/%zz%4"), "/%zz%4");
    // C3 opens a two-byte sequence, and nothing follows to complete it.
    EXPECT_EQ(percent_decode_path("/%C3"), "/\xef\xbf\xbd");
}

} // namespace
} // namespace korvane
