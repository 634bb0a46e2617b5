// Decoding a 1 MB conversation straight from text, against nlohmann's parse
// of the same bytes alone (which builds only a generic value).
#include "base/json_reader.h"
#include "korvane/records/chat.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Builds one conversation as JSON by appending whole messages until the text reaches the target
// size. The length is checked only between messages, so the result runs past the target by at most
// one message and the closing brackets.
std::string conversation_text(std::size_t target_bytes)
{
    std::string text
        = R"({"id":"conv-1","project_id":null,"title":"Quarterly planning","created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T11:00:00Z","messages":[)";
    for (std::size_t i = 0; text.size() < target_bytes; ++i) {
        // The comma goes before each message but the first, which keeps the array valid without a
        // trailing comma.
        if (i > 0)
            text += ',';
        std::string id = std::to_string(i);
        text += R"({"id":"msg-)" + id + R"(","conversation_id":"conv-1","role":")" + (i % 2 ? "assistant" : "user")
            + R"(","content":"Here is the summary of the planning notes \u2014 part )" + id
            + R"(. The team agreed on \"three\" goals:\n1. ship the desktop client\n2. keep latency low\n3. write tests.",)"
            + R"("attachments":[{"kind":"korvane_document","document_id":"doc-)" + id
            + R"(","path":"plans/q2.md","filename":"q2.md","content_type":"text/markdown","size_bytes":2048,"status":"ready"}],)"
            + R"("activities":[{"tool":"search","query":"planning notes","results":3}],"citations":[{"path":"plans/q2.md","line":12}],)"
            + R"("tool_call_summaries":null,"error_details":null,"completion_status":"complete","recovery_details":null,)"
            + R"("generated_documents":[],"feedback":null})";
    }
    text += "]}";
    return text;
}

// Built on the first call and shared by all benchmarks here, so they work on identical bytes. The
// ones that parse fetch it before their loop, which keeps the building out of the measured time.
const std::string& megabyte()
{
    static const std::string text = conversation_text(1 << 20);
    return text;
}

// Goes from text to record in one call; BM_ParseThenDecodeConversation reaches the same record
// type through a generic value, so the two times can be set side by side.
void BM_DecodeConversationText(benchmark::State& state)
{
    const std::string& text = megabyte();
    for (auto _ : state) {
        auto conversation = korvane::decode_record_text<korvane::ChatConversation>(text);
        if (!conversation.ok())
            state.SkipWithError(conversation.error().display().c_str());
        benchmark::DoNotOptimize(conversation);
    }
    // Total bytes over all iterations, from which the library works out a rate: 200 iterations
    // over 1 MiB count as about 200 MiB.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeConversationText)->Unit(benchmark::kMillisecond);

// Parses into a generic value, then decodes the record from it. The time beyond BM_OurParseOnly is
// roughly the cost of the decoding step. The value is moved because each iteration parses a fresh
// one and has no further use for it.
void BM_ParseThenDecodeConversation(benchmark::State& state)
{
    const std::string& text = megabyte();
    for (auto _ : state) {
        auto value = korvane::parse_json(text);
        auto conversation = korvane::decode_record<korvane::ChatConversation>(std::move(*value));
        benchmark::DoNotOptimize(conversation);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseThenDecodeConversation)->Unit(benchmark::kMillisecond);

void BM_OurParseOnly(benchmark::State& state)
{
    const std::string& text = megabyte();
    for (auto _ : state) {
        auto value = korvane::parse_json(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_OurParseOnly)->Unit(benchmark::kMillisecond);

// The baseline for BM_OurParseOnly: the same bytes through the library's own parse call, with no
// record built.
void BM_NlohmannParseOnly(benchmark::State& state)
{
    const std::string& text = megabyte();
    for (auto _ : state) {
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParseOnly)->Unit(benchmark::kMillisecond);

// The opposite direction, from record to text. The decoding happens once before the loop, so only
// the writing is timed.
void BM_WriteConversation(benchmark::State& state)
{
    auto conversation = korvane::decode_record_text<korvane::ChatConversation>(megabyte());
    for (auto _ : state) {
        auto text = korvane::write_record(*conversation);
        benchmark::DoNotOptimize(text);
    }
    // Counts the size of the source text, not of the text written, so the rate has the same base
    // as those of the reading benchmarks.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * megabyte().size()));
}
BENCHMARK(BM_WriteConversation)->Unit(benchmark::kMillisecond);

} // namespace
