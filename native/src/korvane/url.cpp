/*
 * Reads URL text into normalised parts, writes them back as text, and splits form-encoded queries
 * into pairs. parse_url turns the input into code points, cleans them and hands them to a Parser,
 * whose one pointer moves forward through scheme, authority, path, query and fragment while each
 * step fills the same Url. Host text goes to parse_host, which settles on an IPv6 address, an
 * opaque host, an IPv4 address or a domain. A step that refuses its part ends the whole parse with
 * nothing, so no half-read Url gets out. A Parser serves a single run, because the result is moved
 * out of it.
 */
#include "korvane/url.h"

#include "korvane/text.h"

#include <array>
#include <charconv>

namespace korvane {

namespace {

using CodePoints = std::u32string;

// Lies above the last Unicode code point, 0x10FFFF, so comparing it with a real character cannot
// match and look-ahead needs no separate bounds check.
constexpr char32_t end_of_input = 0xFFFFFFFF;

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char32_t c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }

// Callers test is_ascii_hex first, as any other character gives a meaningless number. 'F' is
// lowered to 'f' and gives 5 + 10 = 15.
int hex_value(char32_t c)
{
    if (is_ascii_digit(c))
        return static_cast<int>(c - '0');
    return static_cast<int>(ascii_lower(c) - 'a' + 10);
}

// Expects lower case, which is how parse_scheme stores the scheme. In Parser the answer decides
// whether a back-slash separates, whether an empty host is refused, and how host and query are
// read.
bool is_special_scheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp"
        || scheme == "file";
}

// The percent-encode sets of the URL standard, from the smallest up.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// '%' is in none of the sets, so escapes already typed stay as they are: "%20" does not become
// "%2520". The first test takes control and non-ASCII characters, which leaves 0x20 to 0x7E for
// the switch.
bool in_encode_set(char32_t c, EncodeSet set)
{
    if (c < 0x20 || c > 0x7E)
        return true;
    switch (set) {
    case EncodeSet::C0Control:
        return false;
    case EncodeSet::Fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
        return in_encode_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
        return in_encode_set(c, EncodeSet::Query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
        // The range from '[' to '^' takes in the back-slash and ']' as well. With ':', '/' and '@'
        // encoded, a user name or password cannot be mistaken for a delimiter once href writes it
        // out.
        return in_encode_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@'
            || (c >= '[' && c <= '^') || c == '|';
    }
    return true;
}

void append_encoded(std::string& out, char32_t c, EncodeSet set)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    // Whatever is outside the set lies between 0x20 and 0x7E, so narrowing it to char loses
    // nothing.
    if (!in_encode_set(c, set)) {
        out += static_cast<char>(c);
        return;
    }
    // Escapes are made for each UTF-8 byte, not for the code point: U+00E9 is the bytes C3 A9 and
    // becomes "%C3%A9".
    std::string bytes;
    append_utf8(bytes, c);
    for (unsigned char byte : bytes) {
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 0x0F];
    }
}

std::string encode(CodePoints const& input, EncodeSet set)
{
    std::string out;
    for (char32_t c : input)
        append_encoded(out, c, set);
    return out;
}

std::string to_utf8(CodePoints const& input)
{
    std::string out;
    for (char32_t c : input)
        append_utf8(out, c);
    return out;
}

CodePoints to_code_points(std::string_view text)
{
    CodePoints out;
    out.reserve(text.size());
    // The loop has no step of its own; next_code_point moves i on.
    for (std::size_t i = 0; i < text.size();)
        out += next_code_point(text, i);
    return out;
}

// ---- IPv4 -----------------------------------------------------------------

std::optional<std::uint64_t> parse_ipv4_number(std::string_view part)
{
    if (part.empty())
        return std::nullopt;
    // The prefix picks the radix: "0x1F" is 31, "017" is 15 and "17" is 17. A lone "0" is too
    // short for a prefix and stays decimal.
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    // A bare "0x" counts as zero, unlike a part that was empty from the start.
    if (part.empty())
        return 0;
    std::uint64_t value = 0;
    for (char c : part) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (radix == 16 && is_ascii_hex(static_cast<unsigned char>(c)))
            digit = hex_value(static_cast<unsigned char>(c));
        else
            return std::nullopt;
        // Refuses 8 and 9 in an octal part, so "08" is no number.
        if (digit >= radix)
            return std::nullopt;
        // Anything past 2^32 fails later; stop growing before overflow.
        if (value > (std::uint64_t(1) << 40))
            return value;
        value = value * radix + digit;
    }
    return value;
}

// Gives at least one part even for empty text, so callers may use back() untested. The parts are
// views into `text` and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

bool ends_in_a_number(std::string_view domain)
{
    auto parts = split_dots(domain);
    // One trailing dot is ignored, so "1.2.3.4." is judged by its "4".
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain)
{
    auto parts = split_dots(domain);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
    }
    // Each number but the last stands for exactly one byte.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    std::uint64_t limit = std::uint64_t(1) << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit)
        return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "."
        + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// ---- IPv6 -----------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(CodePoints const& input)
{
    // Pieces start at zero, and those that "::" leaves out rely on it.
    std::array<std::uint16_t, 8> address {};
    std::size_t piece_index = 0;
    // Index of the first piece after "::". The gap itself takes up one index, so it stands for at
    // least one zero piece.
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    auto at = [&](std::size_t i) { return i < input.size() ? input[i] : end_of_input; };

    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':')
            return std::nullopt;
        pointer += 2;
        compress = ++piece_index;
    }
    while (at(pointer) != end_of_input) {
        if (piece_index == 8)
            return std::nullopt;
        // The ':' after a piece is consumed with that piece, so one met here is the second of a
        // pair. A second "::" is refused, since the lengths of two gaps could not be told apart.
        if (at(pointer) == ':') {
            if (compress)
                return std::nullopt;
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        std::uint32_t value = 0;
        std::size_t length = 0;
        while (length < 4 && is_ascii_hex(at(pointer))) {
            value = value * 0x10 + hex_value(at(pointer));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            if (length == 0)
                return std::nullopt;
            // The digits just read as hex were the first decimal number of an IPv4 tail, so the
            // pointer goes back to read them in base 10. The tail fills two pieces and must
            // therefore start at index 6 or lower.
            pointer -= length;
            if (piece_index > 6)
                return std::nullopt;
            std::size_t numbers_seen = 0;
            while (at(pointer) != end_of_input) {
                std::optional<std::uint32_t> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return std::nullopt;
                }
                if (!is_ascii_digit(at(pointer)))
                    return std::nullopt;
                // A number that is already 0 takes no further digit, so "0" passes and "01" does
                // not. The limit is tested at each digit, which keeps the value small.
                while (is_ascii_digit(at(pointer))) {
                    std::uint32_t number = at(pointer) - '0';
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255)
                        return std::nullopt;
                    ++pointer;
                }
                // Two decimal numbers share one piece: 192 and 168 give 192 * 256 + 168 = 0xC0A8.
                // The index therefore moves on after the second and the fourth number only.
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            // A single ':' at the end is refused, while "1::" gets past because its second ':' is
            // still unread.
            if (at(pointer) == end_of_input)
                return std::nullopt;
        } else if (at(pointer) != end_of_input) {
            return std::nullopt;
        }
        address[piece_index++] = static_cast<std::uint16_t>(value);
    }
    // Moves the pieces after the gap to the end, last one first, and brings zeros into their
    // place. In "1::2" the 2 was stored at index 2, with compress 2 and piece_index 3, so one swap
    // takes it to index 7. Without a gap all eight pieces must have been given.
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(std::array<std::uint16_t, 8> const& address)
{
    // Compress the first longest run of two or more zero pieces.
    std::optional<std::size_t> compress;
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > best_length) {
            best_length = j - i;
            compress = i;
        }
        i = j;
    }
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0)
            continue;
        ignore_zero = false;
        if (compress == i) {
            // The piece before the run has already written its ':', so one more completes the
            // "::"; a run at index 0 has no such piece. 1:0:0:0:0:0:0:2 becomes "1:" + ":" + "2".
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        char buffer[8];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, address[i], 16);
        out.append(buffer, end);
        if (i != 7)
            out += ':';
    }
    out += ']';
    return out;
}

// ---- Domains --------------------------------------------------------------

bool is_forbidden_host_code_point(char32_t c)
{
    switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

// '%' is refused here because a domain has been percent-decoded by now; an opaque host is tested
// with the narrower set and keeps its escapes.
bool is_forbidden_domain_code_point(char32_t c)
{
    return is_forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// RFC 3492 Punycode of one label.
std::optional<std::string> punycode_encode(CodePoints const& label)
{
    // Punycode fixes these values; with others the encoded names would no longer match those of
    // other programs.
    constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
    // Fits the bias to the size of the last delta, so that similar deltas take few digits. The
    // first delta is cut much harder than the later ones.
    auto adapt = [&](std::uint32_t delta, std::uint32_t points, bool first) {
        delta = first ? delta / damp : delta / 2;
        delta += delta / points;
        std::uint32_t k = 0;
        while (delta > ((base - tmin) * tmax) / 2) {
            delta /= base - tmin;
            k += base;
        }
        return k + (base - tmin + 1) * delta / (delta + skew);
    };
    auto digit = [](std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26); };

    std::string out;
    for (char32_t c : label) {
        if (c < 0x80)
            out += static_cast<char>(c);
    }
    // The ASCII characters are written first and count as handled; the '-' that ends them is left
    // out when there are none.
    std::uint32_t basic = static_cast<std::uint32_t>(out.size());
    std::uint32_t handled = basic;
    if (basic > 0)
        out += '-';
    std::uint32_t n = 0x80, delta = 0, bias = 72;
    while (handled < label.size()) {
        // Finds the smallest code point not yet handled. There is one, because the loop runs only
        // while characters are left and those below n are done.
        std::uint32_t m = 0xFFFFFFFF;
        for (char32_t c : label) {
            if (c >= n && c < m)
                m = c;
        }
        // Computed in 64 bits so that a value too large for delta is noticed instead of wrapping.
        std::uint64_t grown = delta + std::uint64_t(m - n) * (handled + 1);
        if (grown > 0xFFFFFFFF)
            return std::nullopt;
        delta = static_cast<std::uint32_t>(grown);
        n = m;
        for (char32_t c : label) {
            // Each smaller character is one more position to skip; a count that wraps round to 0
            // gives up on the label.
            if (c < n && ++delta == 0)
                return std::nullopt;
            if (c != n)
                continue;
            // Writes delta as a number of variable length, lowest digit first. For "bücher" n
            // reaches 0xFC and delta is 124 * 6, plus 1 for the "b" passed over, so 745; its
            // digits are 10, 21 and 0, or "kva", and the label becomes "bcher-kva".
            std::uint32_t q = delta;
            for (std::uint32_t k = base;; k += base) {
                std::uint32_t t = k <= bias ? tmin : k >= bias + tmax ? tmax : k - bias;
                if (q < t)
                    break;
                out += digit(t + (q - t) % (base - t));
                q = (q - t) / (base - t);
            }
            out += digit(q);
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return out;
}

std::optional<std::string> domain_to_ascii(CodePoints const& domain)
{
    std::string out;
    CodePoints label;
    // Ends the current label: an ASCII one goes out as it is, any other as "xn--" and its
    // Punycode, so "Bücher.DE" becomes "xn--bcher-kva.de". The label is cleared for the next one.
    auto flush = [&]() -> bool {
        bool ascii = true;
        for (char32_t c : label)
            ascii = ascii && c < 0x80;
        if (ascii) {
            out += to_utf8(label);
        } else {
            auto encoded = punycode_encode(label);
            if (!encoded)
                return false;
            out += "xn--" + *encoded;
        }
        label.clear();
        return true;
    };
    for (char32_t c : domain) {
        // The ideographic and full-width full stops separate labels too.
        if (c == '.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61) {
            if (!flush())
                return std::nullopt;
            out += '.';
            continue;
        }
        label += ascii_lower(c);
    }
    // The last label has no dot behind it and is flushed here. A domain that comes out empty is
    // refused.
    if (!flush() || out.empty())
        return std::nullopt;
    return out;
}

std::optional<std::string> parse_host(CodePoints const& input, bool is_opaque)
{
    if (!input.empty() && input.front() == '[') {
        // A lone "[" fails here too, as its last character is not ']', so the length minus 2 below
        // cannot wrap.
        if (input.back() != ']')
            return std::nullopt;
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return std::nullopt;
        return serialize_ipv6(*address);
    }
    if (is_opaque) {
        for (char32_t c : input) {
            if (is_forbidden_host_code_point(c))
                return std::nullopt;
        }
        return encode(input, EncodeSet::C0Control);
    }
    // Decoding comes before the checks, so an escaped delimiter such as "%2F" meets the forbidden
    // test below as a plain '/'.
    CodePoints domain = to_code_points(to_utf8_lossy(percent_decode(to_utf8(input))));
    auto ascii = domain_to_ascii(domain);
    if (!ascii)
        return std::nullopt;
    for (char c : *ascii) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    if (ends_in_a_number(*ascii))
        return parse_ipv4(*ascii);
    return ascii;
}

// ---- Paths ----------------------------------------------------------------

bool is_single_dot(std::string_view segment)
{
    return segment == "." || segment == "%2e" || segment == "%2E";
}

// Compares the encoded segment, in which a typed "%2e" is still unchanged. The lengths 2, 4 and 6
// stand for no, one or two escaped dots.
bool is_double_dot(std::string_view segment)
{
    if (segment.size() != 2 && segment.size() != 4 && segment.size() != 6)
        return false;
    std::string lower;
    for (char c : segment)
        lower += static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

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
        // "file" is a special scheme too, but it may have an empty host, so it must branch off
        // before the special case below.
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
            // Set before anything after the scheme is read, since the separators and the host
            // rules depend on it.
            m_special = is_special_scheme(m_url.scheme);
            return true;
        }
    }

    // Stops at the delimiter and not past it, because the path and query steps still have to see
    // it.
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

    bool parse_authority()
    {
        std::size_t end = authority_end();
        CodePoints authority = m_input.substr(m_pointer, end - m_pointer);
        m_pointer = end;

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
        // A ':' with no digits behind it counts as no port.
        if (port_text.empty())
            return true;
        std::uint32_t port = 0;
        for (char32_t c : port_text) {
            if (!is_ascii_digit(c))
                return false;
            // Testing the limit at each digit keeps a port of any length from overflowing; leading
            // zeros are harmless, so "0080" is 80.
            port = port * 10 + (c - '0');
            if (port > 65535)
                return false;
        }
        // A scheme's own port is left unset: 443 disappears from an https URL but stays in an http
        // one. Schemes without a default keep whatever port was given.
        if (default_port(m_url.scheme) != port)
            m_url.port = static_cast<std::uint16_t>(port);
        return true;
    }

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
        // Reached with one separator or none, so "file:/x" and "file:x" both give an empty host
        // and the path "/x".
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
                // Dot segments are resolved as they end. A final one leaves an empty segment to
                // keep the slash, so "/a/b/.." becomes "/a/"; going up from the root changes
                // nothing.
                if (is_double_dot(buffer)) {
                    if (!segments.empty())
                        segments.pop_back();
                    if (!is_path_separator(c))
                        segments.emplace_back();
                } else if (is_single_dot(buffer)) {
                    if (!is_path_separator(c))
                        segments.emplace_back();
                } else {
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

    std::optional<Url> parse_opaque_path()
    {
        // An opaque path is not split, so dots and slashes in it stay as typed, and only control
        // and non-ASCII characters are encoded.
        m_url.has_opaque_path = true;
        while (at() != end_of_input && at() != '?' && at() != '#') {
            append_encoded(m_url.path, at(), EncodeSet::C0Control);
            ++m_pointer;
        }
        return parse_query_fragment();
    }

    std::optional<Url> parse_query_fragment()
    {
        // A '?' with nothing behind it gives an empty query, not a missing one, and href writes
        // the '?' again. The same holds for '#'.
        if (at() == '?') {
            ++m_pointer;
            std::string query;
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
        return std::move(m_url);
    }

    CodePoints m_input;
    std::size_t m_pointer { 0 };
    bool m_special { false };
    Url m_url;
};

}

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::href() const
{
    std::string out = scheme + ":";
    if (host) {
        out += "//";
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
    // Cleaning comes before any parsing, so a line break inside a host simply joins its two
    // halves.
    CodePoints cleaned;
    for (std::size_t i = start; i < end; ++i) {
        char32_t c = code_points[i];
        if (c != '\t' && c != '\n' && c != '\r')
            cleaned += c;
    }
    return Parser(std::move(cleaned)).run();
}

// Gives nothing for "file" and for schemes it does not know, which parse_authority takes as no
// default to drop.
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

// The bytes that come out need not be valid UTF-8, which is why the callers here pass them through
// to_utf8_lossy.
std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto hex = [&](std::size_t k) { return is_ascii_hex(static_cast<unsigned char>(text[k])); };
        // "%41" gives 4 * 16 + 1 = 65, an 'A'. A '%' without two hex digits behind it stays as it
        // is, as in "100%".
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
        // The '+' signs become spaces before the escapes are decoded; the other way round, a "%2B"
        // would end up as a space too.
        for (char& c : spaced) {
            if (c == '+')
                c = ' ';
        }
        return to_utf8_lossy(percent_decode(spaced));
    };
    std::size_t start = 0;
    // After the last piece start is one past the size, which ends the loop. Empty pieces, as in
    // "a=1&&b=2", give no pair, while repeated names are kept in order.
    while (start <= query.size()) {
        std::size_t amp = query.find('&', start);
        std::size_t end = amp == std::string_view::npos ? query.size() : amp;
        std::string_view piece = query.substr(start, end - start);
        if (!piece.empty()) {
            // Only the first '=' splits: "a=b=c" gives the value "b=c", and a piece without '=' is
            // a name with an empty value.
            std::size_t equals = piece.find('=');
            std::string_view name = piece.substr(0, equals);
            std::string_view value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
            pairs.emplace_back(decode(name), decode(value));
        }
        start = end + 1;
    }
    return pairs;
}

}
