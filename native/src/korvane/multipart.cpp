/*
 * Builds multipart/form-data request bodies in memory. A MultipartForm holds its parts in the
 * order they were added; build() first settles on a boundary that none of them contains, then
 * reserves room and runs the append functions over the parts, ending with the closing line. The
 * boundary has to be fixed before the first append, because it is repeated ahead of each part.
 * Field values are owned by the form, while file contents stay in the caller's memory until
 * build() copies them into the body.
 */
#include "korvane/multipart.h"

#include "base/text.h"

#include <algorithm>
#include <functional>
#include <openssl/evp.h>

namespace korvane {

namespace {

constexpr std::string_view crlf = "\r\n";

std::string sha256_hex(std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest sets length to the digest's real size, 32 bytes for SHA-256, so the result has 64
    // characters; the array is merely large enough for any digest.
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0F];
    }
    return out;
}

bool contains(std::string_view haystack, std::string_view needle)
{
    // An empty needle counts as absent, whereas std::search would find it at the start of any
    // text. A haystack shorter than the needle returns before the searcher builds its skip table.
    if (needle.empty() || haystack.size() < needle.size())
        return false;
    // Uploads can be large; Boyer-Moore-Horspool skips through them.
    std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    return std::search(haystack.begin(), haystack.end(), searcher) != haystack.end();
}

} // namespace

std::string multipart_boundary(std::string_view prefix, std::string_view access_token)
{
    return std::string(prefix) + sha256_hex(access_token);
}

std::string escape_multipart_quoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Working byte by byte keeps UTF-8 intact, since the bytes of a multi-byte character never
    // equal these ASCII ones. A CR LF pair becomes two underscores.
    for (char c : text) {
        switch (c) {
        case '\r':
        case '\n':
            out += '_';
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string sanitize_multipart_content_type(std::string_view content_type)
{
    content_type = trim_unicode_whitespace(content_type);
    // Tested after trimming, so a line break at the very end is dropped and the type kept, while
    // one in the middle discards the whole type.
    if (content_type.empty() || content_type.find_first_of("\r\n\"") != std::string_view::npos)
        return "application/octet-stream";
    return std::string(content_type);
}

void append_multipart_field(std::string& body, std::string_view boundary, std::string_view name, std::string_view value)
{
    body.append("--").append(boundary).append(crlf);
    body.append("Content-Disposition: form-data; name=\"").append(escape_multipart_quoted(name)).append("\"");
    body.append(crlf).append(crlf);
    body.append(value).append(crlf);
}

void append_multipart_file(std::string& body, std::string_view boundary, std::string_view part_name,
    std::string_view file_name, std::string_view content_type, std::string_view bytes)
{
    body.append("--").append(boundary).append(crlf);
    body.append("Content-Disposition: form-data; name=\"").append(part_name).append("\"; filename=\"");
    body.append(escape_multipart_quoted(file_name)).append("\"").append(crlf);
    body.append("Content-Type: ").append(sanitize_multipart_content_type(content_type)).append(crlf).append(crlf);
    // The bytes go in raw, with no escaping or transfer encoding. The CRLF after them belongs to
    // the next boundary line, so receivers don't count it as content.
    body.append(bytes).append(crlf);
}

void append_multipart_end(std::string& body, std::string_view boundary)
{
    body.append("--").append(boundary).append("--").append(crlf);
}

std::string MultipartBody::content_type() const
{
    return "multipart/form-data; boundary=" + boundary;
}

void MultipartForm::add_field(std::string name, std::string value)
{
    m_parts.push_back({ false, std::move(name), {}, {}, std::move(value), {} });
}

void MultipartForm::add_file(
    std::string part_name, std::string file_name, std::string content_type, std::string_view bytes)
{
    m_parts.push_back({ true, std::move(part_name), std::move(file_name), std::move(content_type), {}, bytes });
}

bool MultipartForm::occurs_in_parts(std::string_view boundary) const
{
    return std::any_of(m_parts.begin(), m_parts.end(), [&](Part const& part) {
        return contains(part.content(), boundary) || contains(part.name, boundary) || contains(part.file_name, boundary)
            || contains(part.content_type, boundary);
    });
}

MultipartBody MultipartForm::build(std::string_view preferred_boundary) const
{
    std::string boundary(preferred_boundary);
    // Each suffix is put on the preferred boundary, not on the last attempt: with "b" and "b-1"
    // both present in the parts, the result is "b-2", not "b-1-2". Every attempt scans all parts
    // again.
    for (unsigned suffix = 1; occurs_in_parts(boundary); ++suffix)
        boundary = std::string(preferred_boundary) + "-" + std::to_string(suffix);

    std::size_t size = 0;
    // The 128 covers the fixed header text, 78 bytes for a file part, and leaves 50 for the
    // content type and added backslashes. A longer part merely makes the string grow.
    for (auto const& part : m_parts)
        size += part.content().size() + part.name.size() + part.file_name.size() + boundary.size() + 128;
    MultipartBody body { boundary, {} };
    body.bytes.reserve(size + boundary.size() + 8);
    for (auto const& part : m_parts) {
        if (part.is_file)
            append_multipart_file(body.bytes, boundary, part.name, part.file_name, part.content_type, part.bytes);
        else
            append_multipart_field(body.bytes, boundary, part.name, part.value);
    }
    append_multipart_end(body.bytes, boundary);
    return body;
}

} // namespace korvane
