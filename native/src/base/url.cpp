/*
 * Parses absolute URLs, resolves references against a base and decodes query text. For parsing,
 * the input is turned into code points and cleaned, then a Parser moves one pointer forward
 * through scheme, authority or file host, path, query and fragment, each step filling m_url and
 * handing on to the next. The scheme must come first, because m_special, set there, decides which
 * separators and encode sets apply later. Resolving writes the kept parts of the base as text,
 * appends the reference and parses the result again, so dot segments and encoding go through the
 * same code.
 */
#include "base/url.h"

#include <cctype>

#include "base/host.h"
#include "base/text.h"
#include "base/url_code_points.h"

#include <array>
#include <charconv>

namespace korvane {

using namespace url_code_points;

namespace {

bool is_special_scheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp"
        || scheme == "file";
}

// ---- Paths ----------------------------------------------------------------

bool is_single_dot(std::string_view segment)
{
    // The segment has already been through append_encoded, which leaves '%' alone, so an escaped
    // dot still has the spelling of the input and both letter cases must be matched.
    return segment == "." || segment == "%2e" || segment == "%2E";
}

bool is_double_dot(std::string_view segment)
{
    // The accepted spellings are 2, 4 or 6 characters long (\"..\", \".%2e\", \"%2e%2e\"), so
    // other segments skip the lower-cased copy.
    if (segment.size() != 2 && segment.size() != 4 && segment.size() != 6)
        return false;
    std::string lower;
    for (char c : segment)
        lower += static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// Serves one parse: run() moves m_url out at the end, so a second call would not start from a
// clean state. The parse methods expect m_pointer where the previous step left it.
class Parser {
public:
    explicit Parser(CodePoints input)
        : m_input(std::move(input))
    {
    }

    std::optional<Url> run()
    {
        if (!parse_scheme())
            return std::nullopt;
        if (m_url.scheme == "file")
            return parse_file();
        if (m_special) {
            // Any run of slashes or back-slashes leads to the authority.
            while (at() == '/' || at() == '\\')
                ++m_pointer;
            if (!parse_authority())
                return std::nullopt;
            return parse_path_start();
        }
        if (at() == '/') {
            ++m_pointer;
            if (at() == '/') {
                ++m_pointer;
                if (!parse_authority())
                    return std::nullopt;
                return parse_path_start();
            }
            return parse_path_query_fragment();
        }
        return parse_opaque_path();
    }

private:
    // Reading past the end gives end_of_input, so the loops can test the current character without
    // a separate bounds check.
    char32_t at(std::size_t offset = 0) const
    {
        std::size_t i = m_pointer + offset;
        return i < m_input.size() ? m_input[i] : end_of_input;
    }

    bool is_path_separator(char32_t c) const { return c == '/' || (m_special && c == '\\'); }

    bool parse_scheme()
    {
        if (!is_ascii_alpha(at()))
            return false;
        while (true) {
            char32_t c = at();
            if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
                m_url.scheme += static_cast<char>(ascii_lower(c));
                ++m_pointer;
                continue;
            }
            if (c != ':')
                return false; // no scheme, and there is no base URL to resolve against
            ++m_pointer;
            m_special = is_special_scheme(m_url.scheme);
            return true;
        }
    }

    // Finds the end without moving the pointer. A back-slash ends the authority just for special
    // schemes, matching is_path_separator; the two must agree or the path would start in the wrong
    // place.
    std::size_t authority_end() const
    {
        std::size_t end = m_pointer;
        while (end < m_input.size()) {
            char32_t c = m_input[end];
            if (c == '/' || c == '?' || c == '#' || (m_special && c == '\\'))
                break;
            ++end;
        }
        return end;
    }

    // Cuts the authority out and moves the pointer behind it at once, then splits the copy into
    // credentials, host and port. False means the whole URL is rejected, even though m_url may be
    // partly filled.
    bool parse_authority()
    {
        std::size_t end = authority_end();
        CodePoints authority = m_input.substr(m_pointer, end - m_pointer);
        m_pointer = end;

        // The last '@' ends the credentials, and earlier ones are encoded: \"u@v@h\" gives the
        // user name \"u%40v\" and the host \"h\". The first ':' splits off the password, so
        // \"a:b:c@h\" has the password \"b%3Ac\".
        std::size_t at_sign = authority.rfind('@');
        if (at_sign != CodePoints::npos) {
            CodePoints credentials = authority.substr(0, at_sign);
            std::size_t colon = credentials.find(':');
            m_url.username = encode(credentials.substr(0, colon), EncodeSet::Userinfo);
            if (colon != CodePoints::npos)
                m_url.password = encode(credentials.substr(colon + 1), EncodeSet::Userinfo);
            authority.erase(0, at_sign + 1);
            if (authority.empty())
                return false;
        }

        // The port starts at the first ':' outside an IPv6 literal.
        std::size_t colon = CodePoints::npos;
        // In \"[::1]:8000\" the colons inside the brackets are passed over and the one after ']'
        // is taken, leaving \"[::1]\" as the host text.
        bool inside_brackets = false;
        for (std::size_t i = 0; i < authority.size(); ++i) {
            if (authority[i] == '[')
                inside_brackets = true;
            else if (authority[i] == ']')
                inside_brackets = false;
            else if (authority[i] == ':' && !inside_brackets) {
                colon = i;
                break;
            }
        }
        CodePoints host_text = authority.substr(0, colon);
        if (colon != CodePoints::npos && host_text.empty())
            return false;
        if (host_text.empty()) {
            if (m_special)
                return false;
            m_url.host = std::string();
        } else {
            auto host = parse_host(host_text, !m_special);
            if (!host)
                return false;
            m_url.host = std::move(*host);
        }
        if (colon == CodePoints::npos)
            return true;

        CodePoints port_text = authority.substr(colon + 1);
        if (port_text.empty())
            return true;
        std::uint32_t port = 0;
        for (char32_t c : port_text) {
            if (!is_ascii_digit(c))
                return false;
            port = port * 10 + (c - '0');
            // Checking after each digit keeps the sum at 655359 or less before rejection, so a
            // long run of digits cannot overflow 32 bits. Leading zeros are accepted: \"0080\" is
            // 80.
            if (port > 65535)
                return false;
        }
        // A scheme without a default compares unequal to every number, so its port is kept. For
        // http, 80 is dropped and 8000 is stored.
        if (default_port(m_url.scheme) != port)
            m_url.port = static_cast<std::uint16_t>(port);
        return true;
    }

    // A host is read just after two slashes of either kind; \"file:/x\" and \"file:x\" both get an
    // empty host and the path \"/x\". No credentials or port are split off here.
    std::optional<Url> parse_file()
    {
        if (at() == '/' || at() == '\\') {
            ++m_pointer;
            if (at() == '/' || at() == '\\') {
                ++m_pointer;
                std::size_t end = authority_end();
                CodePoints host_text = m_input.substr(m_pointer, end - m_pointer);
                m_pointer = end;
                if (host_text.empty()) {
                    m_url.host = std::string();
                } else {
                    auto host = parse_host(host_text, false);
                    if (!host)
                        return std::nullopt;
                    m_url.host = *host == "localhost" ? std::string() : std::move(*host);
                }
                return parse_path_start();
            }
        }
        m_url.host = std::string();
        return parse_path_query_fragment();
    }

    std::optional<Url> parse_path_start()
    {
        if (m_special) {
            if (is_path_separator(at()))
                ++m_pointer;
            return parse_path_query_fragment();
        }
        if (at() == '/') {
            ++m_pointer;
            return parse_path_query_fragment();
        }
        return parse_query_fragment();
    }

    // Reads path segments from the pointer (just past a separator) up to '?' or '#'.
    std::optional<Url> parse_path_query_fragment()
    {
        std::vector<std::string> segments;
        std::string buffer;
        while (true) {
            char32_t c = at();
            bool at_end = c == end_of_input || c == '?' || c == '#';
            if (at_end || is_path_separator(c)) {
                // \"a/b/../c\" pops \"b\" and gives \"/a/c\". A dot segment at the very end adds
                // an empty segment, so \"a/b/..\" gives \"/a/\" with its final slash. At the root
                // there is nothing to pop and the segment just disappears.
                if (is_double_dot(buffer)) {
                    if (!segments.empty())
                        segments.pop_back();
                    if (!is_path_separator(c))
                        segments.emplace_back();
                } else if (is_single_dot(buffer)) {
                    if (!is_path_separator(c))
                        segments.emplace_back();
                } else {
                    // Empty segments are kept, so \"a//b\" stays \"/a//b\". With no input left the
                    // empty buffer still lands here, which is why the path gets at least one
                    // slash.
                    segments.push_back(buffer);
                }
                buffer.clear();
                if (at_end)
                    break;
                ++m_pointer;
                continue;
            }
            append_encoded(buffer, c, EncodeSet::Path);
            ++m_pointer;
        }
        for (auto const& segment : segments)
            m_url.path += "/" + segment;
        return parse_query_fragment();
    }

    // Dots and slashes have no meaning here, and the smallest encode set leaves spaces and
    // punctuation as they are.
    std::optional<Url> parse_opaque_path()
    {
        m_url.has_opaque_path = true;
        while (at() != end_of_input && at() != '?' && at() != '#') {
            append_encoded(m_url.path, at(), EncodeSet::C0Control);
            ++m_pointer;
        }
        return parse_query_fragment();
    }

    std::optional<Url> parse_query_fragment()
    {
        if (at() == '?') {
            ++m_pointer;
            std::string query;
            // Special schemes also encode the apostrophe in a query; others keep it.
            EncodeSet set = m_special ? EncodeSet::SpecialQuery : EncodeSet::Query;
            while (at() != end_of_input && at() != '#') {
                append_encoded(query, at(), set);
                ++m_pointer;
            }
            m_url.query = std::move(query);
        }
        if (at() == '#') {
            ++m_pointer;
            std::string fragment;
            while (at() != end_of_input) {
                append_encoded(fragment, at(), EncodeSet::Fragment);
                ++m_pointer;
            }
            m_url.fragment = std::move(fragment);
        }
        // A member is not moved implicitly on return, so without std::move the strings would be
        // copied.
        return std::move(m_url);
    }

    CodePoints m_input;
    std::size_t m_pointer { 0 };
    bool m_special { false };
    Url m_url;
};

} // namespace

bool Url::is_special() const
{
    return is_special_scheme(scheme);
}

std::optional<std::string> Url::origin() const
{
    if (!is_special() || scheme == "file" || !host || host->empty())
        return std::nullopt;
    std::string out = scheme + "://" + *host;
    if (port)
        out += ":" + std::to_string(*port);
    return out;
}

// Joins the fields as they stand and encodes nothing, so they must already be in encoded form, as
// the parser leaves them.
std::string Url::href() const
{
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        // A password without a user name is written as \":p@\", and an empty password loses its
        // colon: \"u:@h\" comes back as \"u@h\".
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty())
                out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port)
            out += ":" + std::to_string(*port);
    } else if (!has_opaque_path && path.starts_with("//")) {
        // Keeps "/.//x" from reading back as a URL with the host "x".
        out += "/.";
    }
    out += path;
    if (query)
        out += "?" + *query;
    if (fragment)
        out += "#" + *fragment;
    return out;
}

std::optional<Url> parse_url(std::string_view input)
{
    CodePoints code_points = to_code_points(input);
    // Leading and trailing C0 controls and spaces go; tabs and line breaks go everywhere.
    std::size_t start = 0;
    while (start < code_points.size() && code_points[start] <= 0x20)
        ++start;
    std::size_t end = code_points.size();
    while (end > start && code_points[end - 1] <= 0x20)
        --end;
    // Breaks inside the text are dropped before parsing, so a scheme or host split over two lines
    // is read as one word.
    CodePoints cleaned;
    for (std::size_t i = start; i < end; ++i) {
        char32_t c = code_points[i];
        if (c != '\t' && c != '\n' && c != '\r')
            cleaned += c;
    }
    return Parser(std::move(cleaned)).run();
}

std::optional<Url> resolve_url(Url const& base, std::string_view reference)
{
    // Cleaned as parse_url cleans its input, so that the reference is classed by what it starts with.
    std::size_t start = 0;
    while (start < reference.size() && static_cast<unsigned char>(reference[start]) <= 0x20)
        ++start;
    std::size_t end = reference.size();
    while (end > start && static_cast<unsigned char>(reference[end - 1]) <= 0x20)
        --end;
    std::string cleaned;
    for (char c : reference.substr(start, end - start)) {
        if (c != '\t' && c != '\n' && c != '\r')
            cleaned += c;
    }
    // A reference with a scheme stands alone, whether or not it parses.
    std::size_t scheme_end = 0;
    while (scheme_end < cleaned.size()
        && (std::isalpha(static_cast<unsigned char>(cleaned[scheme_end]))
            || (scheme_end > 0
                && (std::isdigit(static_cast<unsigned char>(cleaned[scheme_end])) || cleaned[scheme_end] == '+'
                    || cleaned[scheme_end] == '-' || cleaned[scheme_end] == '.'))))
        ++scheme_end;
    if (scheme_end > 0 && scheme_end < cleaned.size() && cleaned[scheme_end] == ':')
        return parse_url(cleaned);
    // Tested after the scheme, so an absolute reference still works with such a base while even
    // \"#f\" gives none.
    if (base.has_opaque_path)
        return std::nullopt;

    bool special = base.is_special();
    auto is_separator
        = [&](std::size_t i) { return i < cleaned.size() && (cleaned[i] == '/' || (special && cleaned[i] == '\\')); };
    // The stem loses parts step by step, and each return uses what is left at that point: \"#f\"
    // and the empty reference keep path and query, \"?q\" keeps the path, and \"/x\" keeps just
    // scheme and authority.
    Url stem = base;
    stem.fragment.reset();
    if (cleaned.starts_with('#'))
        return parse_url(stem.href() + cleaned);
    if (cleaned.empty())
        return parse_url(stem.href());
    stem.query.reset();
    if (cleaned.starts_with('?'))
        return parse_url(stem.href() + cleaned);
    // Must be tested before the single separator below, or \"//h/x\" would be taken for a path on
    // the base's host.
    if (is_separator(0) && is_separator(1))
        return parse_url(base.scheme + ":" + cleaned);
    std::string directory = stem.path;
    stem.path.clear();
    if (is_separator(0))
        return parse_url(stem.href() + cleaned);
    // A relative path replaces the base path's last segment.
    directory.erase(directory.rfind('/') == std::string::npos ? 0 : directory.rfind('/') + 1);
    if (directory.empty() && stem.host)
        directory = "/";
    return parse_url(stem.href() + directory + cleaned);
}

std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto hex = [&](std::size_t k) { return is_ascii_hex(static_cast<unsigned char>(text[k])); };
        // Both digits must lie inside the text, so a final \"%4\" is kept. \"%41\" gives 4 * 16 +
        // 1 = 65, 'A'. Decoded output is not read again: \"%2541\" becomes \"%41\".
        if (text[i] == '%' && i + 2 < text.size() && hex(i + 1) && hex(i + 2)) {
            out += static_cast<char>(hex_value(static_cast<unsigned char>(text[i + 1])) * 16
                + hex_value(static_cast<unsigned char>(text[i + 2])));
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    auto decode = [](std::string_view piece) {
        std::string spaced(piece);
        // Must come before percent-decoding, so that a plus sign written as \"%2B\" stays a plus
        // instead of turning into a space.
        for (char& c : spaced) {
            if (c == '+')
                c = ' ';
        }
        // UTF-8 is repaired after decoding, because one character may be spread over several
        // escapes, as in \"%C3%A9\".
        return to_utf8_lossy(percent_decode(spaced));
    };
    std::size_t start = 0;
    // The start may equal the size, for an empty query or after a final '&'; that gives an empty
    // piece, which is skipped, and the next start ends the loop.
    while (start <= query.size()) {
        std::size_t amp = query.find('&', start);
        std::size_t end = amp == std::string_view::npos ? query.size() : amp;
        std::string_view piece = query.substr(start, end - start);
        if (!piece.empty()) {
            // \"a=b=c\" gives the value \"b=c\", \"a\" alone an empty value, and \"=x\" an empty
            // name.
            std::size_t equals = piece.find('=');
            std::string_view name = piece.substr(0, equals);
            std::string_view value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
            pairs.emplace_back(decode(name), decode(value));
        }
        start = end + 1;
    }
    return pairs;
}

} // namespace korvane
