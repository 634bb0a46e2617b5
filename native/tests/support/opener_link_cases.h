#pragma once

#include "lib/commands/shell.h"

#include <optional>

namespace korvane::testing {

// The addresses both roads out of the program are tested with, the opener
// command and the window's navigations: what the opener hands the system, or
// nothing when it refuses the address.
struct OpenerLinkCase {
    char const* address;
    std::optional<OpenerLink::Kind> kind;
    char const* opened;
};

inline constexpr auto web = OpenerLink::Kind::Web;
inline constexpr auto mail_or_phone = OpenerLink::Kind::MailOrPhone;

inline OpenerLinkCase const opener_link_cases[] = {
    { "https://korvane.example/x", web, "https://korvane.example/x" },
    { "http://localhost:1/", web, "http://localhost:1/" },
    { "mailto:a@b.c", mail_or_phone, "mailto:a@b.c" },
    { "tel:+123", mail_or_phone, "tel:+123" },
    // A scheme is the same in any case; the system gets the parser's writing.
    { "HTTPS://upper.example", web, "https://upper.example/" },
    { "Http://Example.COM/Path", web, "http://example.com/Path" },
    { "MAILTO:a@b.c", mail_or_phone, "mailto:a@b.c" },
    // The parser drops a tab; the system must not read a text other than the one checked.
    { "ht\ttps://tab.example/", web, "https://tab.example/" },
    // Credentials stay in the program; the link opens without them.
    { "https://user:pw@host.example/", web, "https://host.example/" },
    { "http://user@host.example:8080/a?b#c", web, "http://host.example:8080/a?b#c" },
    { "https://:pw@host.example/", web, "https://host.example/" },
    { "HTTPS://a%40b:p%3Aw@Host.Example/", web, "https://host.example/" },
    // A user name dressed as a host: what opens is the host the link names.
    { "https://korvane.example@other.example/x", web, "https://other.example/x" },
    { "mailto:user:pw@host.example", mail_or_phone, "mailto:user:pw@host.example" },
    { "file:///etc/passwd", std::nullopt, nullptr },
    { "korvane://x", std::nullopt, nullptr },
    { "javascript:alert(1)", std::nullopt, nullptr },
    { "JavaScript:alert('https://x')", std::nullopt, nullptr },
    { "file:///etc/passwd?u=http://x", std::nullopt, nullptr },
    { "ftp://files.example/", std::nullopt, nullptr },
    // No URL: no host, no scheme, nothing.
    { "https://", std::nullopt, nullptr },
    { "example.com", std::nullopt, nullptr },
    { "", std::nullopt, nullptr },
};

} // namespace korvane::testing
