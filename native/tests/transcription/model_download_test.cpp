/*
 * Tests how model files are fetched from a hub, checked and put in place, using a local fake
 * server. A test registers answers by path, starts a download and then looks at the requests made,
 * the files on disk, the progress events and the returned error. Files are fetched one after
 * another in catalogue order, and a failure ends the download. The store's clock and its check
 * that the files open are both injected, so progress timing can be controlled and plain filler
 * bytes can pass for a model. The last test uses the engine's real check instead.
 */
#include "transcription/model_download.h"
#include "transcription/models.h"

#include "fakes/fake_model_hub.h"
#include "support/test_support.h"
#include "tests/transcription/speech_models_fixture.h"
#include "tests/transcription/speech_test_support.h"

#include <array>
#include <fstream>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace korvane {
namespace {

using testing::FakeModelHub;
using testing::FixedPaths;
using testing::HubResponse;
using testing::RecordingEvents;
using testing::TinyModels;

// The order is that of the catalogue. Requests, progress events and catalogue_sizes are all
// matched to it by index.
constexpr std::array<const char*, 4> file_names { "encoder-model.int8.onnx", "decoder_joint-model.int8.onnx",
    "nemo128.onnx", "vocab.txt" };
constexpr std::array<std::uint64_t, 4> catalogue_sizes { 652'000'000, 4'000'000, 2'000'000, 100'000 };
// The sum of the four sizes above and the divisor of overallProgress. It does not follow the
// served sizes, so the small bodies here finish at a tiny fraction: 11,024 bytes give about
// 0.0000168.
constexpr double catalogue_total = 658'100'000.0;

std::string body_of(std::size_t bytes, char fill = 'm')
{
    return std::string(bytes, fill);
}

// Binary mode keeps the bytes unchanged. A missing file reads as an empty string, so comparing
// with a real body still fails.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void write_file(const std::filesystem::path& path, std::size_t bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'k');
}

HubResponse ok(std::string body)
{
    HubResponse response;
    response.body = std::move(body);
    return response;
}

class Download : public ::testing::Test {
protected:
    static constexpr ModelId model = ModelId::ParakeetTdt06bV2;

    std::string path(const std::string& name) const
    {
        return "/drelmund/parakeet-tdt-0.6b-v2-onnx/resolve/main/" + name;
    }
    std::string url(const std::string& name) const { return m_hub.origin() + path(name); }
    std::filesystem::path folder() const { return m_data / "speech-models" / "parakeet-tdt-0.6b-v2"; }

    // Each body is filled with the first letter of its file's name, so a mix-up between files
    // would show. The default 2,048 bytes lie above the 1,024 a file needs to be accepted.
    void serve_all(std::size_t bytes = 2048)
    {
        for (const char* name : file_names)
            m_hub.serve(path(name), ok(body_of(bytes, name[0])));
    }

    Result<void, TranscriptionError> download() { return m_store.download_model(model, m_events); }

    std::vector<nlohmann::json> progress() const { return m_events.payloads("speech://download-progress"); }

    std::chrono::steady_clock::time_point now() { return m_now; }

    // Declared before m_store, whose initialiser asks the hub for its origin.
    FakeModelHub m_hub;
    std::filesystem::path m_data = testing::make_temp_dir("speech-download");
    FixedPaths m_paths { m_data };
    // The clock stands still unless a test moves it, so only sizes trigger progress.
    std::chrono::steady_clock::time_point m_now {};
    // The transfer's tests serve bytes that are no model, so their stores take any file as opened.
    static Result<void, std::string> any_file_opens(const std::filesystem::path&) { return {}; }
    ModelStore m_store { m_paths, *HubOrigin::parse(m_hub.origin()), [this] { return now(); }, any_file_opens };
    RecordingEvents m_events;
};

TEST_F(Download, FetchesEveryFileIntoPlace)
{
    m_hub.serve(path(file_names[0]), ok(body_of(5000, 'e')));
    m_hub.serve(path(file_names[1]), ok(body_of(3000, 'd')));
    m_hub.serve(path(file_names[2]), ok(body_of(2000, 'n')));
    // Exactly the smallest size that is accepted.
    m_hub.serve(path(file_names[3]), ok(body_of(1024, 'v')));

    auto downloaded = download();
    ASSERT_TRUE(downloaded) << downloaded.error().message;

    std::vector<std::string> expected_requests;
    for (const char* name : file_names)
        expected_requests.push_back(path(name));
    EXPECT_EQ(m_hub.requests(), expected_requests);
    EXPECT_EQ(read_file(folder() / file_names[0]), body_of(5000, 'e'));
    EXPECT_EQ(read_file(folder() / file_names[3]), body_of(1024, 'v'));
    // Files are written under a .partial name and renamed when complete, so none may be left after
    // a success.
    for (const auto& entry : std::filesystem::directory_iterator(folder()))
        EXPECT_NE(entry.path().extension(), ".partial") << entry.path();
    EXPECT_EQ(m_store.installed_status(model).state, "ready");

    auto events = progress();
    ASSERT_EQ(events.size(), 4u);
    // The quotient is computed in float and then written as JSON, so that it has the same rounding
    // as the value in the event.
    EXPECT_EQ(events[0],
        nlohmann::json::parse(R"({"modelId":"parakeet-tdt-0.6b-v2","file":"encoder-model.int8.onnx",
        "receivedBytes":5000,"totalBytes":5000,"overallProgress":)"
            + nlohmann::json(5000.0f / static_cast<float>(catalogue_total)).dump() + "}"));
    // The last event counts all files: 5,000 + 3,000 + 2,000 + 1,024 = 11,024 bytes.
    EXPECT_EQ(events[3]["overallProgress"].get<float>(), 11024.0f / static_cast<float>(catalogue_total));
    EXPECT_EQ(events[3]["file"], "vocab.txt");
    // The page gets the members as declared, not in key order.
    EXPECT_TRUE(m_events.texts("speech://download-progress")[0].starts_with(
        R"({"modelId":"parakeet-tdt-0.6b-v2","file":"encoder-model.int8.onnx","receivedBytes":5000,"totalBytes":5000,)"));
}

TEST_F(Download, KeepsFinishedFilesAndMakesNoRequest)
{
    // At 4,096 bytes these are far from the catalogue sizes and still count as finished; for files
    // already on disk the lower limit is what decides.
    for (const char* name : file_names)
        write_file(folder() / name, 4096);
    ASSERT_TRUE(download());
    EXPECT_TRUE(m_hub.requests().empty());
    auto events = progress();
    ASSERT_EQ(events.size(), 4u);
    // A kept file still gets an event, with its size on disk as both received and total. The
    // overall share grows by 4,096 bytes per file, so listeners see the same four steps as for a
    // real download.
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i]["file"], file_names[i]);
        EXPECT_EQ(events[i]["receivedBytes"], 4096);
        EXPECT_EQ(events[i]["totalBytes"], 4096);
        EXPECT_FLOAT_EQ(
            events[i]["overallProgress"].get<float>(), static_cast<float>(4096.0 * (i + 1) / catalogue_total));
    }
}

TEST_F(Download, AFileUnder1024BytesIsFetchedAgain)
{
    serve_all();
    // One byte below the limit and exactly on it: the first file is fetched again, the second is
    // kept.
    write_file(folder() / file_names[0], 1023);
    write_file(folder() / file_names[1], 1024);
    ASSERT_TRUE(download());
    EXPECT_EQ(
        m_hub.requests(), (std::vector<std::string> { path(file_names[0]), path(file_names[2]), path(file_names[3]) }));
    EXPECT_EQ(std::filesystem::file_size(folder() / file_names[0]), 2048u);
    EXPECT_EQ(std::filesystem::file_size(folder() / file_names[1]), 1024u);
}

TEST_F(Download, ShortErrorPageIsRefusedAndRemoved)
{
    serve_all();
    m_hub.serve(path(file_names[0]), ok(body_of(300, '<')));
    auto downloaded = download();
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error(),
        TranscriptionError::download("Download of encoder-model.int8.onnx appears empty: "
                                     "received 300 bytes. The server may have returned an error page."));
    EXPECT_FALSE(std::filesystem::exists(folder() / "encoder-model.int8.onnx.partial"));
    EXPECT_FALSE(std::filesystem::exists(folder() / "encoder-model.int8.onnx"));
    // The failure on the first file ends the download, so the other three are not requested.
    EXPECT_EQ(m_hub.requests().size(), 1u);
}

TEST_F(Download, HttpStatusFailureNamesTheStatusAndUrl)
{
    serve_all();
    HubResponse missing;
    missing.status = 404;
    // The message must use the standard phrase for 404, not the text the server sends, so this one
    // is made recognisable.
    missing.reason = "Whatever The Server Says";
    missing.body = "Entry not found";
    m_hub.serve(path(file_names[1]), missing);
    auto downloaded = download();
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error(), TranscriptionError::download("HTTP 404 Not Found for " + url(file_names[1])));
    // Files finished before the failure stay, and a later attempt can keep them instead of
    // fetching them again.
    EXPECT_TRUE(std::filesystem::exists(folder() / file_names[0]));
    EXPECT_FALSE(std::filesystem::exists(folder() / (std::string(file_names[1]) + ".partial")));
}

TEST_F(Download, FollowsTenRedirectsButNotEleven)
{
    serve_all();
    m_hub.serve(path(file_names[0]), HubResponse {});
    m_hub.serve_redirects(path(file_names[0]), 10, "/cdn/encoder");
    m_hub.serve("/cdn/encoder", ok(body_of(3000, 'e')));
    ASSERT_TRUE(download());
    EXPECT_EQ(read_file(folder() / file_names[0]), body_of(3000, 'e'));

    // Without this the finished files would be kept and the second chain of redirects would not be
    // requested at all.
    ASSERT_TRUE(m_store.delete_model(model));
    // The target still answers, so the number of redirects is the only thing that can make this
    // download fail.
    m_hub.serve_redirects(path(file_names[0]), 11, "/cdn/encoder");
    auto downloaded = download();
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().code, "downloadError");
    EXPECT_THAT(downloaded.error().message, ::testing::StartsWith("GET " + url(file_names[0]) + " failed: "));
    EXPECT_FALSE(std::filesystem::exists(folder() / file_names[0]));
}

TEST_F(Download, ABodyCutShortNeverTakesTheFinalName)
{
    struct Case {
        const char* name;
        std::size_t file;
        std::size_t body_bytes;
        bool send_length;
        std::optional<std::size_t> cut_after;
        // Empty when the file must be accepted.
        std::string error_prefix;
    };
    // The last three cases use the vocabulary file, listed at 100,000 bytes. Without a stated
    // length, 4,999 bytes are refused and 5,000, one twentieth, are accepted. The first case is
    // different: there a length of 5,000 is stated and the connection ends after 3,000.
    const std::vector<Case> cases {
        { "short of its stated length", 0, 5000, true, 3000, "Stream error: " },
        { "closed early without a length, far below the catalogue size", 0, 5000, false, std::nullopt,
            "Stream error: received 5000 bytes, far short of the expected 652000000" },
        { "just past the margin without a length", 3, 4999, false, std::nullopt,
            "Stream error: received 4999 bytes, far short of the expected 100000" },
        { "just within the margin without a length", 3, 5000, false, std::nullopt, "" },
        { "the whole file without a length", 3, 100'000, false, std::nullopt, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left behind, since a finished file would be kept and not
        // requested. It also succeeds when there is nothing to delete.
        ASSERT_TRUE(m_store.delete_model(model));
        // A recorder for each case, so that the count of four events below starts from zero.
        RecordingEvents events;
        serve_all();
        HubResponse answer = ok(body_of(c.body_bytes));
        answer.send_length = c.send_length;
        answer.cut_after = c.cut_after;
        // Replaces the answer that serve_all has just registered for this file, so it has to come
        // after that call.
        m_hub.serve(path(file_names[c.file]), answer);

        auto downloaded = m_store.download_model(model, events);
        const auto final_path = folder() / file_names[c.file];
        if (!c.error_prefix.empty()) {
            ASSERT_FALSE(downloaded);
            EXPECT_EQ(downloaded.error().code, "downloadError");
            EXPECT_THAT(downloaded.error().message, ::testing::StartsWith(c.error_prefix));
            EXPECT_FALSE(std::filesystem::exists(final_path));
            EXPECT_EQ(m_store.installed_status(model).state, "not-downloaded");
            continue;
        }
        ASSERT_TRUE(downloaded) << downloaded.error().message;
        EXPECT_EQ(std::filesystem::file_size(final_path), c.body_bytes);
        // Without a length, progress counts against the catalogue size.
        auto sent = events.payloads("speech://download-progress");
        ASSERT_EQ(sent.size(), 4u);
        EXPECT_EQ(sent[c.file]["receivedBytes"], c.body_bytes);
        EXPECT_EQ(sent[c.file]["totalBytes"], catalogue_sizes[c.file]);
        // The other files state their length, and that is what their total shows, even though the
        // catalogue lists the encoder at 652,000,000 bytes.
        EXPECT_EQ(sent[0]["totalBytes"], 2048);
    }
}

TEST_F(Download, StalePartialFilesGoBeforeAnyRequest)
{
    serve_all();
    write_file(folder() / "vocab.txt.partial", 500);
    write_file(folder() / "nemo128.onnx.partial", 500);
    // Holding the first answer stops the download at a known point, where the disk can be
    // inspected before any file has arrived.
    m_hub.hold(path(file_names[0]));
    auto running = std::async(std::launch::async, [&] { return download(); });
    ASSERT_TRUE(m_hub.wait_for_request(path(file_names[0])));
    // Both leftovers belong to later files, so they were removed at the start and not when their
    // own turn came.
    EXPECT_FALSE(std::filesystem::exists(folder() / "vocab.txt.partial"));
    EXPECT_FALSE(std::filesystem::exists(folder() / "nemo128.onnx.partial"));
    // Must come before get(), which would otherwise wait for a download that cannot finish.
    m_hub.release(path(file_names[0]));
    EXPECT_TRUE(running.get());
}

TEST_F(Download, ProgressIsThrottledBySize)
{
    serve_all();
    HubResponse large = ok(body_of(3'500'000));
    // Small pieces bring each event close to the mark that triggers it. The body of 3,500,000
    // bytes passes three marks and then ends.
    large.piece_size = 100'000;
    m_hub.serve(path(file_names[0]), large);
    ASSERT_TRUE(download());

    std::vector<std::uint64_t> received;
    for (const auto& event : progress()) {
        if (event["file"] == file_names[0])
            received.push_back(event["receivedBytes"].get<std::uint64_t>());
    }
    // One event on each passing of a million bytes, then the finished file.
    ASSERT_EQ(received.size(), 4u);
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        // An event comes with the first data that completes another million bytes, so it may
        // overshoot, but by less than one piece of 100,000.
        EXPECT_GE(received[i] - previous, 1'000'000u);
        EXPECT_LT(received[i] - previous, 1'100'000u);
        previous = received[i];
    }
    EXPECT_EQ(received[3], 3'500'000u);
}

TEST_F(Download, ProgressIsThrottledByTime)
{
    serve_all();
    HubResponse slow = ok(body_of(5000));
    slow.piece_size = 1000;
    // The pause makes the pieces arrive separately. It has no effect on the throttle, which reads
    // the injected clock.
    slow.between_pieces = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
    m_hub.serve(path(file_names[0]), slow);
    auto timed_events = [&] {
        std::size_t count = 0;
        for (const auto& event : progress())
            count += event["file"] == file_names[0] && event["receivedBytes"] != 5000;
        return count;
    };

    ASSERT_TRUE(download());
    // The body is far below a million bytes, so with a still clock neither trigger can fire.
    EXPECT_EQ(timed_events(), 0u) << "the clock stood still";

    ASSERT_TRUE(m_store.delete_model(model));
    m_hub.serve(path(file_names[0]), slow);
    std::mutex clock_mutex;
    ModelStore ticking(
        m_paths, *HubOrigin::parse(m_hub.origin()),
        [&] {
            std::lock_guard lock(clock_mutex);
            // Each reading moves the clock on by 200 ms, so time passes with the number of
            // readings and not with the speed of the machine. The value is copied out while the
            // lock is held.
            return m_now += std::chrono::milliseconds(200);
        },
        any_file_opens);
    ASSERT_TRUE(ticking.download_model(model, m_events));
    // Only a lower bound, as the exact number depends on how the data is split up on arrival. The
    // first download added none, so all of these come from the second.
    EXPECT_GE(timed_events(), 3u);
}

TEST_F(Download, OneDownloadPerModelAtATime)
{
    serve_all();
    m_hub.hold(path(file_names[0]));
    auto first = std::async(std::launch::async, [&] { return download(); });
    // Once the request has arrived, the first download is certainly under way, so the next call
    // cannot win the race.
    ASSERT_TRUE(m_hub.wait_for_request(path(file_names[0])));

    auto second = download();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), TranscriptionError::busy("Download of parakeet-tdt-0.6b-v2 already in progress"));
    auto deleted = m_store.delete_model(model);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), TranscriptionError::busy("Cannot delete parakeet-tdt-0.6b-v2 while it is downloading"));

    m_hub.release(path(file_names[0]));
    EXPECT_TRUE(first.get());
    // Four requests in all, so the refused second download sent none of its own.
    EXPECT_EQ(m_hub.requests().size(), 4u);
    // The mark that a download is running must be cleared when it ends, or both this call and the
    // delete would still be busy.
    EXPECT_TRUE(download());
    EXPECT_TRUE(m_store.delete_model(model));
}

TEST_F(Download, PlainHttpRedirectAwayFromLoopbackIsRefused)
{
    serve_all();
    HubResponse away;
    away.status = 302;
    away.reason = "Found";
    away.headers = { { "Location", "http://192.0.2.7/encoder" } };
    m_hub.serve(path(file_names[0]), away);
    auto downloaded = download();
    ASSERT_FALSE(downloaded);
    // The error names the target and the refusal, so the redirect was turned down by rule and not
    // by a connection that failed.
    EXPECT_EQ(downloaded.error(),
        TranscriptionError::download(
            "GET " + url(file_names[0]) + " failed: refusing to follow a redirect to http://192.0.2.7/encoder"));
}

TEST_F(Download, UnreachableHubIsARequestFailure)
{
    std::string origin;
    {
        // The hub lives only in this block. Its origin remains well formed afterwards, but nothing
        // answers there any more.
        FakeModelHub gone;
        origin = gone.origin();
    }
    ModelStore store(m_paths, *HubOrigin::parse(origin));
    auto downloaded = store.download_model(model, m_events);
    ASSERT_FALSE(downloaded);
    EXPECT_THAT(downloaded.error().message,
        ::testing::StartsWith(
            "GET " + origin + "/drelmund/parakeet-tdt-0.6b-v2-onnx/resolve/main/encoder-model.int8.onnx failed: "));
}

TEST_F(Download, DigestIsEnforcedWhenTheCatalogueGivesOne)
{
    const std::string digest_of_a = "b2a3a502fdfc34f4e3edfa94b7f3109cd972d87a4fec63ab21a6673379ccf7ad"; // 2048 × 'a'
    const std::string other = std::string(64, '0');
    m_hub.serve("/repo/weights.bin", ok(body_of(2048, 'a')));
    // Calls the download function directly with a plan of one file, because the digest to expect
    // has to be chosen by the test. Each call gets its own folder, so the second does not meet
    // anything from the first.
    auto fetch = [&](const std::string& folder, const std::string& digest) {
        const std::array<SpeechModelFile, 1> files { { { "weights.bin", digest, 2048 } } };
        DownloadPlan plan { model, m_data / folder, m_hub.origin() + "/repo/", files, true };
        return download_model_files(plan, m_events, [] { return std::chrono::steady_clock::time_point {}; });
    };

    // The body has exactly the listed 2,048 bytes and passes the size checks, so only the digest
    // can turn it down.
    auto mismatch = fetch("wrong", other);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error(),
        TranscriptionError::integrity("SHA-256 mismatch for weights.bin: expected " + other + ", got " + digest_of_a));
    // The digest is checked before the file gets its final name, and a mismatch also removes the
    // partial file.
    EXPECT_FALSE(std::filesystem::exists(m_data / "wrong" / "weights.bin.partial"));
    EXPECT_FALSE(std::filesystem::exists(m_data / "wrong" / "weights.bin"));

    EXPECT_TRUE(fetch("right", digest_of_a));
    EXPECT_TRUE(std::filesystem::exists(m_data / "right" / "weights.bin"));
}

TEST_F(Download, AModelIsReadyOnlyOnceTheEngineOpensItsFiles)
{
    // A host that states no length and closes early: curl sees a finished
    // body, long enough to pass the size checks.
    constexpr std::size_t decoder_bytes = 600'000;
    struct Case {
        const char* name;
        double served_share;
        bool opens;
    };
    // At 40 % the decoder still has about 240,000 bytes, more than 200,000, which is one twentieth
    // of its 4,000,000 in the catalogue. The size checks let it through, and only opening the file
    // can show the damage.
    const std::vector<Case> cases {
        { "closed at 40 %", 0.40, false },
        { "closed at 95 %", 0.95, false },
        { "the whole file", 1.0, true },
    };
    const std::string decoder = "decoder_joint-model.int8.onnx";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No opener is passed here, so this store uses its default check, which opens the files
        // with the engine.
        ModelStore store(m_paths, *HubOrigin::parse(m_hub.origin()), [this] { return now(); });
        ASSERT_TRUE(store.delete_model(model));
        for (auto& [name, bytes] : TinyModels::served_files(decoder_bytes)) {
            HubResponse answer = ok(bytes);
            if (name == decoder) {
                answer.body.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * c.served_share));
                // With a stated length, the shortened body would look complete or fail as a
                // transfer error; leaving it out makes the early close look like a normal end.
                answer.send_length = false;
            }
            m_hub.serve(path(name), answer);
        }

        auto downloaded = store.download_model(model, m_events);
        // What a restart reads from the disk alone.
        ModelStore restarted(
            m_paths, *HubOrigin::parse(m_hub.origin()), [this] { return now(); },
            [](const std::filesystem::path&) { return Result<void, std::string>("opened again"); });
        if (c.opens) {
            ASSERT_TRUE(downloaded) << downloaded.error().message;
            EXPECT_EQ(store.installed_status(model).state, "ready");
            // The opener of this second store always fails, so ready can only come from the record
            // that the first store left on disk.
            EXPECT_EQ(restarted.installed_status(model).state, "ready");
            continue;
        }
        ASSERT_FALSE(downloaded);
        EXPECT_EQ(downloaded.error().code, "downloadError");
        EXPECT_THAT(downloaded.error().message,
            ::testing::AllOf(::testing::StartsWith("The model's files could not be opened ("),
                ::testing::HasSubstr(decoder),
                ::testing::EndsWith("), so they were removed. Download the model again.")));
        // The whole set goes, including the three files that arrived intact, so the next download
        // starts afresh instead of keeping a damaged file.
        for (const char* name : file_names) {
            EXPECT_FALSE(std::filesystem::exists(folder() / name)) << name;
            EXPECT_FALSE(std::filesystem::exists(folder() / (std::string(name) + ".partial"))) << name;
        }
        ModelStatusView status = store.installed_status(model);
        EXPECT_EQ(status.state, "not-downloaded");
        // The reason is kept with the model, so a later status query gives the same text that the
        // failed download returned.
        EXPECT_EQ(status.problem, downloaded.error().message);
        EXPECT_EQ(restarted.installed_status(model).state, "not-downloaded");
    }
}

} // namespace
} // namespace korvane
