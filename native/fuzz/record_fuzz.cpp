// Reads arbitrary bytes as a few records, from text and from the parsed
// value. Besides not crashing, the two readers must agree: text that reads
// as a record also parses and reads from its value as the same record (text
// is the stricter reader), and whatever reads writes back as text that reads
// again to the same bytes.
#include "base/json_reader.h"
#include "korvane/records.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

template <class T> void check(std::string_view text, const korvane::DecodeResult<nlohmann::json>& parsed)
{
    auto from_text = korvane::decode_record_text<T>(text);
    if (!from_text.ok() && !from_text.error().position())
        std::abort();
    if (!parsed.ok()) {
        if (from_text.ok())
            std::abort();
        return;
    }
    auto from_value = korvane::decode_value<T>(*parsed);
    if (!from_value.ok() && from_value.error().position())
        std::abort();
    if (from_text.ok() && (!from_value.ok() || korvane::write_record(*from_text) != korvane::write_record(*from_value)))
        std::abort();
    if (!from_value.ok())
        return;
    std::string written = korvane::write_record(*from_value);
    auto again = korvane::decode_record_text<T>(written);
    if (!again.ok() || korvane::write_record(*again) != written)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = korvane::parse_json(text);
    check<korvane::AppConfigFile>(text, parsed);
    check<korvane::RawErrorEnvelope>(text, parsed);
    check<korvane::ChatConversation>(text, parsed);
    check<korvane::AgentRun>(text, parsed);
    check<korvane::McpConnection>(text, parsed);
    check<korvane::KnowledgeFolder>(text, parsed);
    check<korvane::ChatAttachmentRef>(text, parsed);
    check<std::vector<korvane::ChatAttachmentUploadFile>>(text, parsed);
    return 0;
}
