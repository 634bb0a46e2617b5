/*
 * Turns the host of a URL into its serialized form, or into nothing when it is invalid. A
 * bracketed host is read as IPv6 and written back compressed; an opaque host is only checked for
 * forbidden characters and encoded. Any other host is percent-decoded, split into labels that are
 * lowercased or Punycode-encoded, checked, and read as IPv4 when its last label is numeric. The
 * order matters: the checks see the decoded ASCII text, so an escaped slash is refused like a
 * plain one. Parse failures travel up as empty optionals.
 */
#include "base/host.h"

#include "base/url.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

namespace korvane::url_code_points {

namespace {

// ---- IPv4 -----------------------------------------------------------------

std::optional<std::uint64_t> parse_ipv4_number(std::string_view part)
{
    if (part.empty())
        return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    // Nothing left after the prefix means a bare "0x", which counts as zero. A lone "0" stays
    // decimal, since the octal prefix needs a second character.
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
        if (digit >= radix)
            return std::nullopt;
        // Anything past 2^32 fails later; stop growing before overflow.
        if (value > (std::uint64_t(1) << 40))
            return value;
        value = value * radix + digit;
    }
    return value;
}

// Gives at least one part, an empty one for empty text, so callers may use back() unchecked. The
// parts are views and last only as long as the text.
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

// One trailing dot is ignored. A last label of digits counts even when it is no valid number, so
// "a.09" goes to the IPv4 parser and is refused instead of passing as a name.
bool ends_in_a_number(std::string_view domain)
{
    auto parts = split_dots(domain);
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
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    // The last part fills the bytes the earlier ones leave: with four parts it must be below 2^8,
    // with one below 2^32, hence the 64-bit shift. For "127.1" the limit is 2^24 and the address
    // is (127 << 24) + 1, written 127.0.0.1.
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
    // Pieces that are never written stay zero, which the gap left by "::" relies on.
    std::array<std::uint16_t, 8> address {};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    auto at = [&](std::size_t i) { return i < input.size() ? input[i] : end_of_input; };

    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':')
            return std::nullopt;
        pointer += 2;
        // The gap reserves one zero piece, and compress is the index just after it. Having it set
        // also makes a second "::" fail.
        compress = ++piece_index;
    }
    while (at(pointer) != end_of_input) {
        if (piece_index == 8)
            return std::nullopt;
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
            // The digits just read as hexadecimal belong to a dotted IPv4 tail, so step back and
            // read them again as decimal. The tail fills two pieces, so it must start at piece 6
            // or earlier.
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
                while (is_ascii_digit(at(pointer))) {
                    std::uint32_t number = at(pointer) - '0';
                    // An empty ipv4_piece means no digit yet, which differs from a zero: a digit
                    // after a leading zero is refused, so "0" passes and "01" does not.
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
                // Two numbers share one piece, high byte first: 192.168 gives 192 * 0x100 + 168 =
                // 0xC0A8.
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            // The tail loop ran to the end of the input, so no piece can follow it.
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            // A single colon must be followed by something: "1:" fails here, while "1::" goes on
            // to the compress branch above.
            if (at(pointer) == end_of_input)
                return std::nullopt;
        } else if (at(pointer) != end_of_input) {
            return std::nullopt;
        }
        address[piece_index++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // Moves the pieces after the gap to the end, last one first, leaving zeros in between. For
        // "::1" compress is 1 and piece_index 2, so one swap takes the 1 from piece 1 to piece 7.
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
    // Starting at 1 leaves a lone zero piece written out, and the strict comparison below keeps
    // the first of equally long runs.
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
            // The piece before the run has already written its own colon, so a second one
            // completes the "::"; only a run at the start needs both.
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

// The percent sign is refused here but not in opaque hosts: a domain has been decoded once
// already, so "%2541" arrives as "%41" and fails.
bool is_forbidden_domain_code_point(char32_t c)
{
    return is_forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// RFC 3492 Punycode of one label.
std::optional<std::string> punycode_encode(CodePoints const& label)
{
    constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
    // Sets the bias for the next number from the size of the last delta. The first delta is damped
    // harder because it also spans the jump from 0x80 to the first code point.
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
    std::uint32_t basic = static_cast<std::uint32_t>(out.size());
    std::uint32_t handled = basic;
    if (basic > 0)
        out += '-';
    std::uint32_t n = 0x80, delta = 0, bias = 72;
    while (handled < label.size()) {
        std::uint32_t m = 0xFFFFFFFF;
        for (char32_t c : label) {
            if (c >= n && c < m)
                m = c;
        }
        // Skipping from n to m passes every insertion position once per code point. The sum is
        // taken in 64 bits so that overflow is seen instead of wrapping.
        std::uint64_t grown = delta + std::uint64_t(m - n) * (handled + 1);
        if (grown > 0xFFFFFFFF)
            return std::nullopt;
        delta = static_cast<std::uint32_t>(grown);
        n = m;
        for (char32_t c : label) {
            if (c < n && ++delta == 0)
                return std::nullopt;
            if (c != n)
                continue;
            // Writes delta in digits of varying base. For "bücher", delta is (0xFC - 0x80) * 6 + 1
            // = 745, which gives 10, 21 and 0, or "kva", so the label becomes "bcher-kva".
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
    // Appends the finished label and empties it for the next. It fails only when the Punycode
    // numbers overflow; an empty label adds nothing, so "a..b" keeps both dots.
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
    // No dot follows the last label, so it is flushed here.
    if (!flush() || out.empty())
        return std::nullopt;
    return out;
}

} // namespace

std::optional<std::string> parse_host(CodePoints const& input, bool is_opaque)
{
    if (!input.empty() && input.front() == '[') {
        // A lone "[" fails this test too, so the length minus 2 below cannot wrap.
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
    // Decoding comes before the labels are split, so "127%2E1" is seen as "127.1" and ends up as
    // 127.0.0.1.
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

} // namespace korvane::url_code_points
