/*
 * Exercises the updater from its parsers up to a complete install, using a loopback HTTP server
 * and signing keys generated at run time. Table tests pin version ordering, manifest parsing and
 * signature checking on their own. The flow tests share a fixture: a throwaway directory holds one
 * old program, offer() publishes a manifest and a package, and a check must find the update before
 * the install downloads it, verifies it and replaces the program. A refused install is judged by
 * the directory, which must still hold that one program with its old bytes. The last tests run an
 * installed program in a forked child and read the configuration from the environment.
 */
#include "lib/updater/exec_restarter.h"
#include "lib/updater/minisign.h"
#include "lib/updater/semantic_version.h"
#include "lib/updater/update_manifest.h"
#include "lib/updater/updater.h"
#include "support/loopback_server.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane::updater {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return { text.begin(), text.end() }; }

std::string base64_text(std::string_view text) { return encode_base64(bytes_of(text)); }

// A signing key made for the test, in minisign's file forms.
struct TestKey {
    // The id only labels which key a signature claims to come from. Tests fill it with one
    // repeated byte, so two different keys can be given the same id on purpose.
    KeyId id {};
    std::array<std::uint8_t, 32> public_key {};
    std::array<std::uint8_t, 64> secret_key {};

    static TestKey generate(std::uint8_t id_byte)
    {
        // sodium_init() returns 0 the first time and 1 when the library is already initialised, so
        // both pass here. It has to run before the key pair is drawn.
        EXPECT_GE(sodium_init(), 0);
        TestKey key;
        crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
        key.id.fill(id_byte);
        return key;
    }

    // What the configuration holds: base64 of the public-key file.
    std::string config_text() const
    {
        // The binary line is the two letters, the id and the key: with minisign's 8-byte id that
        // makes 2 + 8 + 32 = 42 bytes, or 56 base64 characters. The finished file text is then
        // encoded once more, so a reader of the setting must decode twice to reach the key.
        std::vector<std::uint8_t> line { 'E', 'd' };
        line.insert(line.end(), id.begin(), id.end());
        line.insert(line.end(), public_key.begin(), public_key.end());
        return base64_text("untrusted comment: minisign public key: test\n" + encode_base64(line) + "\n");
    }

    // Signs exactly the bytes it is given; any hashing is the caller's job. signature_file() calls
    // it twice, once for the package and once for the trusted comment.
    std::array<std::uint8_t, 64> sign(std::span<std::uint8_t const> message) const
    {
        std::array<std::uint8_t, 64> signature {};
        crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_key.data());
        return signature;
    }

    // The signature file's text; `prehashed` picks "ED" over "Ed".
    std::string signature_file(std::string_view package, bool prehashed, std::string trusted = "timestamp:1 file:korvane") const
    {
        auto message = bytes_of(package);
        std::array<std::uint8_t, 64> digest {};
        // In the prehashed form the signature covers the 64-byte BLAKE2b digest of the package,
        // not the package itself, so the message is swapped for its digest before signing.
        if (prehashed) {
            crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
            message.assign(digest.begin(), digest.end());
        }
        auto signature = sign(message);
        // The second letter must agree with what was signed above: 'D' for the digest, 'd' for the
        // raw bytes. A verifier picks its method by this letter.
        std::vector<std::uint8_t> line { 'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd') };
        line.insert(line.end(), id.begin(), id.end());
        line.insert(line.end(), signature.begin(), signature.end());
        // The second signature covers the 64 raw signature bytes followed by the comment text,
        // without the "trusted comment: " label or the newline. This ties the comment to one
        // package signature: editing the text, or moving it to another signature, breaks the
        // check.
        std::vector<std::uint8_t> covered(signature.begin(), signature.end());
        covered.insert(covered.end(), trusted.begin(), trusted.end());
        auto global = sign(covered);
        return "untrusted comment: signature from test key\n" + encode_base64(line) + "\ntrusted comment: " + trusted
            + "\n" + encode_base64(global) + "\n";
    }

    // What a manifest carries: the signature file in base64, its trusted
    // comment naming the package file and version as the release signs them.
    std::string manifest_signature(std::string_view package, bool prehashed = true, std::string_view version = "1.8.0",
        std::string_view file = "korvane-1.8.0") const
    {
        // Tabs separate the fields. The defaults give "timestamp:1", "file:korvane-1.8.0" and
        // "version:1.8.0", which match the version most flow tests offer and the last part of the
        // package address that offer() publishes.
        return base64_text(signature_file(package, prehashed,
            "timestamp:1\tfile:" + std::string(file) + "\tversion:" + std::string(version)));
    }
};

// Fixed answers by path over the shared loopback server; unknown paths answer 404.
class UpdateHost {
public:
    struct Answer {
        int status { 200 };
        std::string body;
        // Bytes actually sent before the connection drops; the Content-Length still announces the whole body.
        std::optional<std::size_t> cut_at {};
        // When false, the reply carries no Content-Length, so a client cannot tell a shortened
        // body from a complete one by counting bytes.
        bool announce_length { true };
    };

    UpdateHost()
        : m_server([this](testing::RecordedRequest const& request) { return respond(request); })
    {
    }

    std::string url(std::string const& path) const { return m_server.origin() + path; }

    void answer(std::string const& path, Answer answer)
    {
        // The lock lets a test change an answer while the server is running. A later answer for
        // the same path replaces the earlier one, which is how a test withdraws a release halfway
        // through.
        std::lock_guard lock(m_mutex);
        m_answers[path] = std::move(answer);
    }

    int hits(std::string const& path) const
    {
        // Counts from the server's own record of requests, so a request that was answered with 404
        // counts as well. A result of 0 therefore shows that the client did not ask at all.
        auto requests = m_server.requests();
        return static_cast<int>(std::count_if(
            requests.begin(), requests.end(), [&](auto const& request) { return request.target == path; }));
    }

private:
    testing::Answer respond(testing::RecordedRequest const& request)
    {
        // The 404 stands unless a stored answer overwrites it. The stored answer is copied out
        // under the lock, so the reply is built from a private copy after the lock is released.
        Answer answer { 404, "not found" };
        {
            std::lock_guard lock(m_mutex);
            if (auto found = m_answers.find(request.target); found != m_answers.end())
                answer = found->second;
        }
        auto reply = testing::Answer::text(answer.status, answer.body, "application/octet-stream");
        // Closing the connection after each reply is what marks the end of a body sent without a
        // Content-Length.
        reply.close_after = true;
        reply.add_content_length = answer.announce_length;
        // The test is for presence, not for a non-zero value: a cut at 0 would still drop the
        // connection, before the first body byte.
        if (answer.cut_at) {
            reply.fault = testing::Answer::Fault::DropMidBody;
            reply.body_bytes_before_fault = *answer.cut_at;
        }
        return reply;
    }

    std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
    // Declared last so that it is built last and destroyed first. Its callback uses the mutex and
    // the map above, which must exist for as long as the server can call respond().
    testing::LoopbackServer m_server;
};

class RecordingRestarter final : public AppRestarter {
public:
    // Reports success without replacing the process, so the test goes on running and can count the
    // calls afterwards.
    Result<void, std::string> restart() override
    {
        ++restarts;
        return {};
    }
    int restarts { 0 };
};

fs::path fresh_directory(std::string const& name)
{
    char const* root = std::getenv("KORVANE_TEST_TMP");
    // The process id keeps test processes running at the same time out of each other's
    // directories. Whatever an earlier run left under the same name is removed next, since the
    // flow tests count directory entries.
    auto directory = fs::path(root ? root : fs::temp_directory_path().string()) / ("updater-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(directory);
    fs::create_directories(directory);
    return directory;
}

std::string read_file(fs::path const& path)
{
    // A file that cannot be opened reads as an empty string, so a missing program shows up as a
    // failed comparison instead of an exception.
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void write_file(fs::path const& path, std::string const& contents)
{
    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // out before the caller goes on to read or replace the file.
    std::ofstream(path, std::ios::binary) << contents;
}

std::string manifest_json(std::string const& version, std::string const& url, std::string const& signature)
{
    // In this JSON library a braced list whose elements are all pairs starting with a string
    // becomes an object. The extra brace level around the platform entry matters: without it the
    // pair would turn into a two-element array.
    return nlohmann::json {
        { "version", version },
        { "notes", "Fixes." },
        { "pub_date", "2025-06-01T10:00:00Z" },
        { "platforms", { { "linux-x86_64", { { "url", url }, { "signature", signature } } } } },
    }
        .dump();
}

// ---------------------------------------------------------------- versions

TEST(SemanticVersion, ParsesOnlyWellFormedVersions)
{
    struct Case {
        char const* text;
        bool valid;
    };
    // The refused texts each break one rule: the wrong number of parts, a leading "v", leading
    // zeros in a number or a numeric pre-release part, empty pre-release or build parts, and a
    // sign. The 20-digit major version is well formed but exceeds the 64-bit maximum of about
    // 1.8e19, so it must be refused rather than wrap around.
    for (auto [text, valid] : std::vector<Case> {
             { "1.7.1", true },
             { "0.0.0", true },
             { "10.20.30", true },
             { "1.8.0-beta.2", true },
             { "1.8.0-rc.1+build.5", true },
             { "1.8.0+20250601", true },
             { "1.7", false },
             { "1.7.1.0", false },
             { "v1.7.1", false },
             { "01.7.1", false },
             { "1.7.1-", false },
             { "1.7.1-01", false },
             { "1.7.1-beta..1", false },
             { "1.7.1+", false },
             { "1.-7.1", false },
             { "", false },
             { "99999999999999999999.0.0", false },
         }) {
        EXPECT_EQ(SemanticVersion::parse(text).has_value(), valid) << text;
    }
}

TEST(SemanticVersion, OrdersByPrecedence)
{
    // Each version ranks strictly below the next.
    std::vector<char const*> ascending { "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
        "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.7.0", "1.7.1-rc.1", "1.7.1", "1.7.2", "1.9.0", "1.10.0", "2.0.0" };
    // Comparing neighbours in both directions is enough for the whole list if the ordering is
    // transitive. The pairs that plain text comparison would get wrong are beta.2 before beta.11
    // and 1.9.0 before 1.10.0. Each entry must parse, because the results are dereferenced
    // unchecked.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        auto lower = *SemanticVersion::parse(ascending[i]);
        auto higher = *SemanticVersion::parse(ascending[i + 1]);
        EXPECT_LT(lower, higher) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(higher, lower) << ascending[i + 1] << " > " << ascending[i];
    }
    // Build metadata takes no part in comparison, so "+a" and "+b" are equal, yet to_string() must
    // still give it back.
    EXPECT_EQ(*SemanticVersion::parse("1.7.1+a"), *SemanticVersion::parse("1.7.1+b"));
    EXPECT_EQ(SemanticVersion::parse("1.8.0-rc.1+b7")->to_string(), "1.8.0-rc.1+b7");
}

// ---------------------------------------------------------------- manifest

TEST(UpdateManifest, RejectsMalformedManifests)
{
    struct Case {
        char const* name;
        std::string text;
    };
    // Even an empty platform map needs the key to be present and to be an object. A bad entry
    // fails the whole manifest, not just its own platform.
    for (auto const& [name, text] : std::vector<Case> {
             { "not JSON", "{\"version\":" },
             { "an array", "[]" },
             { "no version", R"({"platforms":{}})" },
             { "version not text", R"({"version":1,"platforms":{}})" },
             { "version not semantic", R"({"version":"latest","platforms":{}})" },
             { "no platforms", R"({"version":"1.8.0"})" },
             { "platforms not an object", R"({"version":"1.8.0","platforms":[]})" },
             { "entry without signature", R"({"version":"1.8.0","platforms":{"linux-x86_64":{"url":"http://x"}}})" },
             { "entry without url", R"({"version":"1.8.0","platforms":{"linux-x86_64":{"signature":"c2ln"}}})" },
             { "notes not text", R"({"version":"1.8.0","notes":5,"platforms":{}})" },
         }) {
        EXPECT_FALSE(parse_update_manifest(text).has_value()) << name;
    }
}

TEST(UpdateManifest, ReadsFieldsAndOptionalTexts)
{
    auto manifest = parse_update_manifest(manifest_json("1.8.0", "https://host/pkg", "c2ln"));
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    EXPECT_EQ(manifest->version.to_string(), "1.8.0");
    EXPECT_EQ(manifest->notes, "Fixes.");
    EXPECT_EQ(manifest->pub_date, "2025-06-01T10:00:00Z");
    EXPECT_EQ(manifest->platforms.at("linux-x86_64").url, "https://host/pkg");

    // A null note counts as absent, like the missing date, whereas the number 5 in the table above
    // is an error. An empty platform map parses; whether this platform has a package is decided
    // later, by the update check.
    auto bare = parse_update_manifest(R"({"version":"1.8.0","notes":null,"platforms":{}})");
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(bare->notes.has_value());
    EXPECT_FALSE(bare->pub_date.has_value());
}

// ---------------------------------------------------------------- signatures

TEST(Minisign, CompiledReleaseKeyIsAMinisignPublicKey)
{
    auto text = decode_base64(default_updater_config().public_key);
    ASSERT_TRUE(text.has_value());
    // 152 base64 characters hold at most 114 bytes. Pinning the length catches a key that was
    // shortened or gained stray characters when it was pasted in.
    EXPECT_EQ(default_updater_config().public_key.size(), 152u);
    EXPECT_TRUE(parse_minisign_public_key(std::string(text->begin(), text->end())).has_value());
}

TEST(Minisign, VerifiesBothFormsAndTheTrustedComment)
{
    auto key = TestKey::generate(7);
    auto other = TestKey::generate(7); // same key id, different key
    auto stranger = TestKey::generate(9);
    std::string const package = "#!/bin/sh\necho new\n";

    auto public_text = [](TestKey const& k) {
        auto bytes = *decode_base64(k.config_text());
        return *parse_minisign_public_key(std::string(bytes.begin(), bytes.end()));
    };
    auto tamper_comment = [&](bool prehashed) {
        auto text = key.signature_file(package, prehashed);
        // The leading newline keeps the search from matching inside "untrusted comment: " on the
        // first line. The searched text is 18 characters long, so the position lands on the
        // comment itself, where "timestamp:1" becomes "timestamp:9:1". Both signatures stay as
        // they were.
        auto at = text.find("\ntrusted comment: ") + 18;
        return text.replace(at, 9, "timestamp:9");
    };

    struct Case {
        char const* name;
        std::string signature_file;
        std::string message;
        MinisignPublicKey verifier;
        bool valid;
    };
    // In the two edited-comment cases the package signature still matches the package, so only the
    // second signature can expose the change. The "same key id" case shows that an equal id is not
    // enough: the signature must verify under the key itself.
    for (auto const& c : std::vector<Case> {
             { "legacy", key.signature_file(package, false), package, public_text(key), true },
             { "prehashed", key.signature_file(package, true), package, public_text(key), true },
             { "legacy over changed bytes", key.signature_file(package, false), package + "x", public_text(key), false },
             { "prehashed over changed bytes", key.signature_file(package, true), "#", public_text(key), false },
             { "legacy with edited trusted comment", tamper_comment(false), package, public_text(key), false },
             { "prehashed with edited trusted comment", tamper_comment(true), package, public_text(key), false },
             { "same key id, other key", key.signature_file(package, true), package, public_text(other), false },
             { "other key id", key.signature_file(package, true), package, public_text(stranger), false },
         }) {
        auto signature = parse_minisign_signature(c.signature_file);
        ASSERT_TRUE(signature.has_value()) << c.name;
        EXPECT_EQ(verify_minisign(c.verifier, *signature, bytes_of(c.message)).has_value(), c.valid) << c.name;
    }
}

TEST(Minisign, RejectsMalformedFiles)
{
    auto key = TestKey::generate(3);
    auto good = key.signature_file("data", true);
    auto lines_without = [&](std::size_t drop) {
        std::string text;
        std::size_t index = 0, start = 0;
        // Copies each line with its newline, except the dropped one. The text must end in a
        // newline: otherwise find() would return npos, adding 1 would wrap to 0, and the loop
        // would start over from the beginning.
        while (start < good.size()) {
            auto end = good.find('\n', start);
            if (index++ != drop)
                text += good.substr(start, end - start + 1);
            start = end + 1;
        }
        return text;
    };
    auto with_algorithm = [&](char second) {
        auto text = good;
        auto line_start = text.find('\n') + 1;
        auto line_end = text.find('\n', line_start);
        auto bytes = *decode_base64(text.substr(line_start, line_end - line_start));
        // Byte 1 is the second algorithm letter. Replacing one byte keeps the decoded length the
        // same, so the file can be refused only for its unknown algorithm and not for its size.
        bytes[1] = static_cast<std::uint8_t>(second);
        return text.replace(line_start, line_end - line_start, encode_base64(bytes));
    };
    for (auto const& text : { std::string(), lines_without(0), lines_without(2), lines_without(3), with_algorithm('x'),
             std::string("untrusted comment: x\nnot base64!\ntrusted comment: t\nAAAA\n") })
        EXPECT_FALSE(parse_minisign_signature(text).has_value()) << text;

    EXPECT_FALSE(parse_minisign_public_key("untrusted comment: x\n").has_value());
    // 42 bytes is the length of a real minisign key line (2 + 8 + 32), so this text is not refused
    // for its size.
    EXPECT_FALSE(parse_minisign_public_key("comment: x\n" + encode_base64(std::vector<std::uint8_t>(42, 'E'))).has_value());
    // The control case: the unchanged file parses, so the refusals above come from the edits made
    // to it.
    EXPECT_TRUE(parse_minisign_signature(good).has_value());
}

// ---------------------------------------------------------------- check and install

class UpdaterFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        directory = fresh_directory(::testing::UnitTest::GetInstance()->current_test_info()->name());
        executable = directory / "korvane";
        write_file(executable, old_program);
        // Mode 0750 is set explicitly so that the install test can tell whether the new program
        // took over the old one's permissions or came with default ones.
        fs::permissions(executable, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        config.endpoint = server.url("/latest.json");
        config.public_key = key.config_text();
        config.current_version = "1.7.1";
        config.target = "linux-x86_64";
        config.executable = executable;
        config.manifest_timeout_ms = 5'000;
    }

    void offer(std::string const& version, std::string const& signature, UpdateHost::Answer package = {})
    {
        // An empty body stands for the normal package, so a case can pass {} and still get a
        // complete download with status 200. A case that needs other content must give a body that
        // is not empty.
        if (package.body.empty())
            package.body = new_program;
        // The package path stays the same whichever version is offered, so tests can count its
        // hits under one name.
        server.answer("/latest.json", { 200, manifest_json(version, server.url("/korvane-1.8.0"), signature) });
        server.answer("/korvane-1.8.0", package);
    }

    // Nothing installed: the old program is in place and no staged download is left.
    void expect_untouched()
    {
        EXPECT_EQ(read_file(executable), old_program);
        std::size_t entries = 0;
        for ([[maybe_unused]] auto const& entry : fs::directory_iterator(directory))
            ++entries;
        // The one entry is the program itself. Tests that put other files in this directory must
        // remove them before calling this.
        EXPECT_EQ(entries, 1u);
    }

    std::string const old_program = "#!/bin/sh\necho 1.7.1\n";
    std::string const new_program = "#!/bin/sh\necho restarted > \"$1\"\n";
    TestKey key = TestKey::generate(1);
    UpdateHost server;
    fs::path directory;
    fs::path executable;
    UpdaterConfig config;
};

TEST_F(UpdaterFlow, NewerVersionInstallsAndRestarts)
{
    offer("1.8.0", key.manifest_signature(new_program));
    RecordingRestarter restarter;
    Updater updater(config, restarter);

    auto found = updater.check();
    ASSERT_TRUE(found.has_value()) << found.error();
    // The result has two layers: the outer one says whether the check worked, the inner one
    // whether it found an update. Both need testing before the value is used.
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ(update_info_json(**found),
        (nlohmann::json { { "version", "1.8.0" }, { "currentVersion", "1.7.1" }, { "notes", "Fixes." },
            { "date", "2025-06-01T10:00:00Z" } }));

    auto installed = updater.download_and_install();
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(read_file(executable), new_program);
    auto mode = fs::status(executable).permissions();
    EXPECT_EQ(mode, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);

    ASSERT_TRUE(updater.restart().has_value());
    EXPECT_EQ(restarter.restarts, 1);
    // The installed update is consumed; a second install has nothing to do.
    EXPECT_FALSE(updater.download_and_install().has_value());
}

TEST_F(UpdaterFlow, LegacySignatureInstallsToo)
{
    // The signed version has to be 1.7.2 to match the offer, while the signed file name stays
    // korvane-1.8.0 because the package address does.
    offer("1.7.2", key.manifest_signature(new_program, false, "1.7.2"));
    auto found = check_for_update(config);
    ASSERT_TRUE(found.has_value() && found->has_value());
    ASSERT_TRUE(download_and_install(config, **found).has_value());
    EXPECT_EQ(read_file(executable), new_program);
}

TEST_F(UpdaterFlow, SameOrOlderVersionOffersNothing)
{
    // "1.7.1+rebuild" differs only in build metadata and so ranks equal to the running 1.7.1, and
    // "1.7.1-rc.3" ranks below it. Neither is an update, and finding none is a success, not an
    // error.
    for (auto version : { "1.7.1", "1.7.1+rebuild", "1.7.0", "1.7.1-rc.3", "0.9.9" }) {
        offer(version, key.manifest_signature(new_program));
        auto found = check_for_update(config);
        ASSERT_TRUE(found.has_value()) << version << ": " << found.error();
        EXPECT_FALSE(found->has_value()) << version;
    }
    // Status 204 with no body is the server's other way of saying that there is no update, so it
    // must not be parsed as a manifest.
    server.answer("/latest.json", { 204, "" });
    auto none = check_for_update(config);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(server.hits("/korvane-1.8.0"), 0);
    expect_untouched();
}

TEST_F(UpdaterFlow, ManifestErrorsFailTheCheck)
{
    struct Case {
        char const* name;
        UpdateHost::Answer answer;
    };
    // In the last case the connection drops after 20 bytes although the full length was announced.
    // The missing-platform case is an error too, even though its version is newer.
    for (auto const& [name, answer] : std::vector<Case> {
             { "server error", { 500, "oops" } },
             { "missing", { 404, "no" } },
             { "not JSON", { 200, "<html>" } },
             { "no package for this platform",
                 { 200, R"({"version":"1.8.0","platforms":{"darwin-aarch64":{"url":"http://x","signature":"c2ln"}}})" } },
             { "cut short", { 200, manifest_json("1.8.0", "http://x", "c2ln"), 20 } },
         }) {
        server.answer("/latest.json", answer);
        EXPECT_FALSE(check_for_update(config).has_value()) << name;
    }

    auto unreachable = config;
    unreachable.endpoint = "http://127.0.0.1:1/latest.json";
    EXPECT_FALSE(check_for_update(unreachable).has_value());
    auto file_scheme = config;
    file_scheme.endpoint = "file://" + executable.string();
    EXPECT_FALSE(check_for_update(file_scheme).has_value());
    expect_untouched();
}

TEST_F(UpdaterFlow, BadPackagesNeverInstall)
{
    auto stranger = TestKey::generate(1); // same key id as the configured key
    auto other_id = TestKey::generate(2);
    auto half = new_program.size() / 2;
    struct Case {
        char const* name;
        std::string signature;
        UpdateHost::Answer package;
    };
    for (auto const& c : std::vector<Case> {
             { "unsigned", "", {} },
             { "signature not base64", "%%%", {} },
             { "signature of other bytes", key.manifest_signature("#!/bin/sh\nrm -rf ~\n"), {} },
             { "legacy signature of other bytes", key.manifest_signature("#!/bin/sh\nrm -rf ~\n", false), {} },
             // A validly signed older release offered as a newer one.
             { "signed for an older version", key.manifest_signature(new_program, true, "1.7.0"), {} },
             { "signed for another file", key.manifest_signature(new_program, true, "1.8.0", "korvane-1.8.0-darwin"), {} },
             { "comment without a version",
                 base64_text(key.signature_file(new_program, true, "timestamp:1\tfile:korvane-1.8.0")), {} },
             { "comment naming two versions",
                 base64_text(key.signature_file(new_program, true, "timestamp:1\tfile:korvane-1.8.0\tversion:1.7.0\tversion:1.8.0")),
                 {} },
             { "comment without a file", base64_text(key.signature_file(new_program, true, "timestamp:1\tversion:1.8.0")), {} },
             { "signed by another key with our key id", stranger.manifest_signature(new_program), {} },
             { "signed by another key", other_id.manifest_signature(new_program), {} },
             { "truncated with length announced", key.manifest_signature(new_program), { 200, new_program, half } },
             { "truncated without length", key.manifest_signature(new_program), { 200, new_program, half, false } },
             { "package missing", key.manifest_signature(new_program), { 404, "gone" } },
         }) {
        offer("1.8.0", c.signature, c.package);
        auto found = check_for_update(config);
        // The check must succeed in every case, even with a signature that cannot be decoded:
        // signatures are judged at install time, so the refusal below comes from
        // download_and_install().
        ASSERT_TRUE(found.has_value() && found->has_value()) << c.name;
        auto installed = download_and_install(config, **found);
        EXPECT_FALSE(installed.has_value()) << c.name;
        // Checked inside the loop, so a staged file left behind is reported with the case that
        // caused it and does not carry over into the next one.
        expect_untouched();
    }
}

TEST_F(UpdaterFlow, PackageSchemeMustBeHttp)
{
    auto local = directory / "local-package";
    write_file(local, new_program);
    UpdateInfo update { "1.8.0", "1.7.1", std::nullopt, std::nullopt, "file://" + local.string(),
        key.manifest_signature(new_program) };
    EXPECT_FALSE(download_and_install(config, update).has_value());
    // The local package lies in the same directory as the program and would be counted as a second
    // entry by expect_untouched().
    fs::remove(local);
    expect_untouched();
}

TEST_F(UpdaterFlow, InstallWithoutCheckIsRefused)
{
    RecordingRestarter restarter;
    Updater updater(config, restarter);
    EXPECT_FALSE(updater.download_and_install().has_value());
    // Offers the version that is already running. The check succeeds but finds nothing, so the
    // install that follows must be refused just as it was before any check.
    offer("1.7.1", key.manifest_signature(new_program));
    ASSERT_TRUE(updater.check().has_value());
    EXPECT_FALSE(updater.download_and_install().has_value());
    expect_untouched();
}

TEST_F(UpdaterFlow, FailedCheckForgetsThePendingUpdate)
{
    RecordingRestarter restarter;
    Updater updater(config, restarter);
    offer("1.8.0", key.manifest_signature(new_program));
    auto found = updater.check();
    ASSERT_TRUE(found.has_value() && found->has_value());

    // The server withdraws the release; the next check fails.
    server.answer("/latest.json", { 500, "withdrawn" });
    // The failed check must also drop the update found by the earlier one, otherwise the install
    // below would fetch a release that the server has withdrawn.
    EXPECT_FALSE(updater.check().has_value());
    auto installed = updater.download_and_install();
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error(), "No update to install; check for one first.");
    EXPECT_EQ(server.hits("/korvane-1.8.0"), 0);
    expect_untouched();
}

TEST_F(UpdaterFlow, ExecRestarterRunsTheInstalledExecutable)
{
    offer("1.8.0", key.manifest_signature(new_program));
    auto found = check_for_update(config);
    ASSERT_TRUE(found.has_value() && found->has_value());
    ASSERT_TRUE(download_and_install(config, **found).has_value());

    auto marker = directory / "marker";
    pid_t child = ::fork();
    if (child == 0) {
        // The marker path is passed as the program's first argument, which the installed script
        // sees as $1 and writes "restarted" into. The child runs _exit(99) only if restart()
        // returns, and _exit skips the test framework's exit handlers.
        ExecRestarter restarter(executable, { marker.string() });
        (void)restarter.restart();
        ::_exit(99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Status 0 can only come from the script, since a restart that returned would have given 99.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(marker), "restarted\n");
}

TEST(UpdaterConfig, EndpointComesFromTheEnvironmentButTheKeyNever)
{
    ::unsetenv("KORVANE_UPDATER_ENDPOINT");
    EXPECT_EQ(updater_config_from_env().endpoint, default_update_endpoint);
    ::setenv("KORVANE_UPDATER_ENDPOINT", "", 1);
    // A variable that is set but empty counts as unset, so the default endpoint applies.
    EXPECT_EQ(updater_config_from_env().endpoint, default_update_endpoint);
    ::setenv("KORVANE_UPDATER_ENDPOINT", "http://127.0.0.1:9/latest.json", 1);
    // The configuration is copied out before the variable is cleared, so the checks can follow the
    // clean-up and later tests in this process do not inherit the endpoint.
    auto config = updater_config_from_env();
    ::unsetenv("KORVANE_UPDATER_ENDPOINT");
    EXPECT_EQ(config.endpoint, "http://127.0.0.1:9/latest.json");
    EXPECT_EQ(config.public_key, default_updater_config().public_key);
    // This pins the version compiled into the program, so the line has to change together with it.
    EXPECT_EQ(config.current_version, "1.7.1");
    EXPECT_EQ(config.target, build_target());
}

}
}
