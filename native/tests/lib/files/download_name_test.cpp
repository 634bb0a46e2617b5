/*
 * Checks that a suggested download name is cut down to a bare file name, with "download" standing
 * in when nothing usable is left.
 */
#include "lib/files/download_name.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(DownloadFileName, KeepsOnlyAPlainFileName)
{
    struct Case {
        char const* name;
        std::string suggested;
        char const* expected;
    };
    // The order of the steps shows in "\n..": the line break has to go before the leading dots are
    // judged, or two dots would remain as the name. Dots and blanks at the front go as one mixed
    // run, so ". .profile" gives "profile". The C1 row is split into two literals because the b
    // would otherwise be read as part of the hex escape.
    for (auto const& c : std::initializer_list<Case> {
             { "plain", "Q3 report.pdf", "Q3 report.pdf" },
             { "inner_dots_stay", "a..b.tar.gz", "a..b.tar.gz" },
             { "unicode", "Résumé 2026.pdf", "Résumé 2026.pdf" },
             { "empty", "", "download" },
             { "dot", ".", "download" },
             { "dot_dot", "..", "download" },
             { "dots_only", "....", "download" },
             { "hidden", ".bashrc", "bashrc" },
             { "hidden_with_space", ". .profile", "profile" },
             { "folder_part", "reports/2026/q3.pdf", "q3.pdf" },
             { "climbing", "../../.ssh/authorized_keys", "authorized_keys" },
             { "absolute", "/etc/passwd", "passwd" },
             { "ends_in_a_separator", "reports/", "download" },
             { "dot_dot_after_a_folder", "a/..", "download" },
             { "backslashes", "..\\..\\Windows\\win.ini", "win.ini" },
             { "control_characters", "re\x01port\n.pdf\x7F", "report.pdf" },
             { "c1_control",
                 "a\xC2\x85"
                 "b.txt",
                 "ab.txt" },
             { "nul", std::string("a\0b.txt", 7), "ab.txt" },
             { "line_break_before_dots", "\n..", "download" },
             { "spaces_around", "  notes.txt  ", "notes.txt" },
             { "invalid_utf8", "a\xFF.txt", "a\xEF\xBF\xBD.txt" },
         }) {
        EXPECT_EQ(download_file_name(c.suggested), c.expected) << c.name;
    }
}

} // namespace
} // namespace korvane
