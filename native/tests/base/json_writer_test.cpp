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

// Both layouts write the same values; the indented one puts each member and
// element on its own line and leaves empty containers closed.
TEST(JsonWriter, LayoutsOfNestedValues)
{
    JsonWriter compact;
    JsonWriter indented(JsonWriter::Layout::Indented);
    for (JsonWriter* writer : { &compact, &indented }) {
        writer->begin_object();
        writer->key("x");
        writer->number(std::int64_t { -3 });
        writer->key("list");
        writer->begin_array();
        writer->boolean(true);
        writer->begin_object();
        writer->end_object();
        writer->end_array();
        writer->key("none");
        writer->begin_array();
        writer->end_array();
        writer->end_object();
    }
    EXPECT_EQ(compact.text(), R"({"x":-3,"list":[true,{}],"none":[]})");
    EXPECT_EQ(indented.text(), "{\n  \"x\": -3,\n  \"list\": [\n    true,\n    {}\n  ],\n  \"none\": []\n}");
    EXPECT_EQ(indented.text(), nlohmann::ordered_json::parse(compact.text()).dump(2));
}

} // namespace
} // namespace korvane
