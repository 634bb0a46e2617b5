#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace korvane {
namespace {

// Plain runs are copied a word at a time: whatever must be escaped (or
// checked as UTF-8) is caught at every offset of a word, and the text reads
// back as it was written.
TEST(JsonWriter, StringsReadBackWhateverTheOffsetOfAnEscape)
{
    struct Stop {
        const char* name;
        std::string bytes;
        const char* written;
    };
    const Stop stops[] = {
        { "quote", "\"", "\\\"" },
        { "backslash", "\\", "\\\\" },
        { "line_feed", "\n", "\\n" },
        { "control", "\x01", "\\u0001" },
        { "two_byte_utf8", "\xC3\xA9", "\xC3\xA9" },
        { "invalid_utf8", "\xFF", "\xEF\xBF\xBD" },
    };
    for (const auto& stop : stops) {
        for (std::size_t before = 0; before < 19; ++before) {
            std::string head(before, 'a');
            std::string tail(9, 'b');
            std::string out;
            append_json_string(out, head + stop.bytes + tail);
            EXPECT_EQ(out, "\"" + head + stop.written + tail + "\"") << stop.name << " after " << before;
        }
    }
}

} // namespace
} // namespace korvane
