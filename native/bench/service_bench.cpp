// Requests per second and time per request over loopback against a
// keep-alive server: a service call (URL, bearer, status and envelope rules,
// JSON parse) against bare libcurl requests, to show what the service adds.

#include "korvane/service.h"
#include "support/loopback_server.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <memory>

namespace {

using korvane::testing::Answer;
using korvane::testing::LoopbackServer;
using korvane::testing::RecordedRequest;

constexpr char const* body = R"({"id":"c-1","title":"Weekly notes","messages":[]})";

LoopbackServer& server()
{
    static LoopbackServer instance([](RecordedRequest const&) { return Answer::json(200, body); });
    return instance;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void* sink)
{
    static_cast<std::string*>(sink)->append(static_cast<std::size_t>(size * count), '\0');
    return size * count;
}

void service_get(benchmark::State& state)
{
    static auto service = korvane::KorvaneService::create({ server().origin() + "/v1", "", 5000 }).value();
    // Each thread works on its own copy, as the asynchronous commands do.
    korvane::KorvaneService copy = service;
    for (auto _ : state) {
        auto result = copy.get_json<nlohmann::json>("/chat-conversations/c-1", "access-token");
        if (!result)
            state.SkipWithError(result.error().message.c_str());
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(service_get)->UseRealTime();
BENCHMARK(service_get)->Threads(4)->UseRealTime();

// One easy handle reused: the cheapest libcurl can do.
void bare_curl_reused_handle(benchmark::State& state)
{
    std::string url = server().origin() + "/v1/chat-conversations/c-1";
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer access-token");
    std::string sink;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    for (auto _ : state) {
        sink.clear();
        if (curl_easy_perform(easy.get()) != CURLE_OK)
            state.SkipWithError("request failed");
    }
    curl_slist_free_all(headers);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bare_curl_reused_handle)->UseRealTime();

// A new easy handle per request over a shared connection cache: the service's
// way of using libcurl, without its rules.
void bare_curl_shared_cache(benchmark::State& state)
{
    std::string url = server().origin() + "/v1/chat-conversations/c-1";
    std::unique_ptr<CURLSH, decltype(&curl_share_cleanup)> share(curl_share_init(), curl_share_cleanup);
    curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer access-token");
    std::string sink;
    for (auto _ : state) {
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
        sink.clear();
        curl_easy_setopt(easy.get(), CURLOPT_SHARE, share.get());
        curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
        if (curl_easy_perform(easy.get()) != CURLE_OK)
            state.SkipWithError("request failed");
    }
    curl_slist_free_all(headers);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bare_curl_shared_cache)->UseRealTime();

} // namespace
