// How long an upload takes over loopback with the service's default
// time-out (5000 ms, which bounds a silence of the transfer, not its length).
// Three parts of the road: reading the command's arguments (the bytes arrive
// as a JSON array of numbers), building the multipart body, and the HTTP
// request itself — against the in-process loopback server and against the
// devserver (which refuses bodies over 64 MiB).

#include "korvane/knowledge_api.h"
#include "korvane/records.h"
#include "support/devserver_process.h"
#include "support/loopback_server.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using korvane::testing::Answer;
using korvane::testing::LoopbackServer;
using korvane::testing::RecordedRequest;

// The transfer's silence limit in milliseconds, handed to every service created below.
constexpr std::uint64_t default_timeout_ms = 5000;

// The fixed seed makes every call with the same size return the same bytes, so runs stay
// comparable. Each draw yields 32 bits, of which the cast keeps the low 8.
std::vector<std::uint8_t> random_bytes(std::size_t size)
{
    std::vector<std::uint8_t> out(size);
    std::mt19937 random(7);
    for (auto& byte : out)
        byte = static_cast<std::uint8_t>(random());
    return out;
}

korvane::FileDropUploadRequest drop_of(std::size_t size)
{
    korvane::FileDropUploadRequest request { "private", std::nullopt, std::nullopt, std::nullopt, {} };
    request.files.push_back({ { "upload.bin", "application/octet-stream", random_bytes(size) } });
    return request;
}

// The function-local static starts the server on the first call and shares it between all sizes
// until the process ends, so start-up falls outside the timed loops. Whatever the request, the
// answer is the same small JSON with an empty file list, so its cost does not grow with the
// upload.
LoopbackServer& loopback()
{
    static LoopbackServer server([](RecordedRequest const&) {
        return Answer::json(201,
            R"({"batch_id":"b","status":"queued","scope":"private","destination_path":"~/raw",)"
            R"("files":[],"created_at":"t","updated_at":"t"})");
    });
    return server;
}

// Call this after the timed loop, when the iteration count is final: 3 iterations of 64 MiB report
// 201326592 bytes.
void report(benchmark::State& state, std::size_t size)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["MiB"] = static_cast<double>(size) / (1 << 20);
}

// The argument as the page sends it: JSON text read straight into the records.
void upload_arguments_read(benchmark::State& state)
{
    // The benchmark argument counts MiB, so 16 becomes 16777216 bytes.
    auto size = static_cast<std::size_t>(state.range(0)) << 20;
    nlohmann::json bytes = random_bytes(size);
    // One file object in an array. Each byte becomes one to three digits plus a separator, so the
    // text is several times larger than the payload, while the reported rate counts payload bytes.
    // It is built before the loop to keep its cost out of the timing.
    std::string text = nlohmann::json { { { "name", "a.bin" }, { "contentType", "" }, { "bytes", bytes } } }.dump();
    for (auto _ : state) {
        // A new reader and an empty vector in every pass, so no iteration profits from memory the
        // previous one had already grown.
        korvane::JsonTextReader reader(text);
        reader.set_repeated_keys(korvane::JsonTextReader::RepeatedKeys::LastWins);
        std::vector<korvane::FileDropUploadFile> files;
        bool ok = korvane::JsonCodec<std::vector<korvane::FileDropUploadFile>>::read_text(reader, files);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(files);
    }
    report(state, size);
}
BENCHMARK(upload_arguments_read)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

void upload_body_build(benchmark::State& state)
{
    auto size = static_cast<std::size_t>(state.range(0)) << 20;
    auto request = drop_of(size);
    for (auto _ : state)
        benchmark::DoNotOptimize(korvane::file_drop_upload_body("access-token", request));
    report(state, size);
}
BENCHMARK(upload_body_build)->Arg(1)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

// Shared by the cases that differ only in their API root. The service and the request are made
// once, so the loop times just the call.
void upload_request(benchmark::State& state, std::string const& api_root)
{
    auto size = static_cast<std::size_t>(state.range(0)) << 20;
    auto service = korvane::KorvaneService::create({ api_root, "", default_timeout_ms });
    // Returning before the loop is allowed once the state is marked as skipped.
    if (!service) {
        state.SkipWithError(service.error().message.c_str());
        return;
    }
    auto request = drop_of(size);
    std::string token = "access-token";
    for (auto _ : state) {
        auto batch = korvane::create_file_drop(*service, token, request);
        if (!batch) {
            // SkipWithError does not leave a range-for loop by itself; without the break the
            // remaining iterations would still run.
            state.SkipWithError(batch.error().message.c_str());
            break;
        }
    }
    report(state, size);
}

void upload_request_loopback(benchmark::State& state)
{
    upload_request(state, loopback().origin() + "/v1");
}
// The fixed count replaces the library's own search for a long enough run; at 768 MiB, three
// passes already move 2304 MiB.
BENCHMARK(upload_request_loopback)
    ->Arg(1)
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Arg(512)
    ->Arg(768)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void upload_request_devserver(benchmark::State& state)
{
    // Started by the first size and kept for the later ones. A failed start leaves the pointer
    // null, so each size is then skipped with the message below.
    static std::unique_ptr<korvane::testing::DevServerProcess> server = korvane::testing::DevServerProcess::start();
    if (!server) {
        state.SkipWithError("the devserver did not start");
        return;
    }
    // Initialised after the null check because it needs the running server; one sign-in serves all
    // sizes.
    static std::string token
        = korvane::testing::DevServerControl(server->origin()).sign_in("demo@korvane.local", "demo-password");
    auto size = static_cast<std::size_t>(state.range(0)) << 20;
    auto service = korvane::KorvaneService::create({ server->api_root(), "", default_timeout_ms });
    auto request = drop_of(size);
    for (auto _ : state) {
        auto batch = korvane::create_file_drop(*service, token, request);
        if (!batch) {
            state.SkipWithError(batch.error().message.c_str());
            break;
        }
    }
    report(state, size);
}
// The largest size is 63, not 64, because the multipart framing adds to the file's bytes and the
// body must stay within the devserver's limit.
BENCHMARK(upload_request_devserver)
    ->Arg(1)
    ->Arg(16)
    ->Arg(32)
    ->Arg(63)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
