#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace korvane {

// Writes JSON text in the order it is told, which nlohmann::json (its objects
// sorted by key) cannot keep. Records go to the page and the server with their
// fields in declaration order through it.
class JsonWriter {
public:
    enum class Layout {
        Compact,
        // One member or element a line, indented by two spaces a level, ": "
        // after keys: the layout of files people may read.
        Indented,
    };

    explicit JsonWriter(Layout layout = Layout::Compact)
        : m_indented(layout == Layout::Indented)
    {
    }

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view key);

    void null();
    void boolean(bool value);
    void number(std::uint64_t value);
    void number(std::int64_t value);
    void string(std::string_view value);
    // A parsed value as it is, compact in either layout; its object keys come
    // out in byte order.
    void value(const nlohmann::json& value);
    // A value that keeps its members in the order they were added.
    void value(const nlohmann::ordered_json& value);

    const std::string& text() const { return m_out; }
    std::string take() { return std::move(m_out); }

private:
    void separate();
    void new_line();

    std::string m_out;
    bool m_indented { false };
    bool m_need_comma { false };
    bool m_after_key { false };
    std::size_t m_depth { 0 };
};

// Appends `value` as a JSON string literal. Bytes that are not well-formed
// UTF-8 become U+FFFD so that the text stays valid JSON.
void append_json_string(std::string& out, std::string_view value);

} // namespace korvane
