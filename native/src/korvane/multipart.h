#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Boundary prefixes of the two uploads.
inline constexpr std::string_view file_drop_boundary_prefix = "korvane-";
inline constexpr std::string_view chat_attachment_boundary_prefix = "korvane-chat-attachment-";

// The prefix followed by the lower-case hexadecimal SHA-256 of the access token.
std::string multipart_boundary(std::string_view prefix, std::string_view access_token);

// For a quoted header parameter (field or file name): CR and LF become '_',
// '"' and '\' get a '\' before them.
std::string escape_multipart_quoted(std::string_view text);

// A part's content type trimmed; "application/octet-stream" when that is
// empty or holds a CR, LF or '"'.
std::string sanitize_multipart_content_type(std::string_view content_type);

// Appends one text part: the boundary line, its Content-Disposition, a blank line, the value, CRLF.
void append_multipart_field(
    std::string& body, std::string_view boundary, std::string_view name, std::string_view value);

// Appends one file part, with its file name and sanitized content type.
void append_multipart_file(std::string& body, std::string_view boundary, std::string_view part_name,
    std::string_view file_name, std::string_view content_type, std::string_view bytes);

// Appends the closing boundary line.
void append_multipart_end(std::string& body, std::string_view boundary);

struct MultipartBody {
    std::string boundary;
    std::string bytes;

    // "multipart/form-data; boundary=<boundary>"
    std::string content_type() const;
};

// The bytes of an upload as the text a multipart part takes, without a copy.
inline std::string_view as_text(std::vector<std::uint8_t> const& bytes)
{
    return { reinterpret_cast<char const*>(bytes.data()), bytes.size() };
}

// A multipart/form-data body collected part by part, then built whole. The
// boundary is the one asked for unless some part holds it: then "-1", "-2", ...
// is added until the boundary occurs in no part, so no content can end a part early.
class MultipartForm {
public:
    void add_field(std::string name, std::string value);
    // The bytes are not copied: they must stay in place until build() has returned.
    void add_file(std::string part_name, std::string file_name, std::string content_type, std::string_view bytes);

    MultipartBody build(std::string_view preferred_boundary) const;

private:
    struct Part {
        bool is_file;
        std::string name;
        std::string file_name;
        std::string content_type;
        std::string value; // a field's value
        std::string_view bytes; // a file's contents, owned by the caller

        std::string_view content() const { return is_file ? bytes : std::string_view(value); }
    };

    bool occurs_in_parts(std::string_view boundary) const;

    std::vector<Part> m_parts;
};

} // namespace korvane
