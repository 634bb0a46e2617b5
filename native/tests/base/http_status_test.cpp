#include "base/http_status.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(HttpStatusText, UsesTheStandardPhrase)
{
    struct {
        long status;
        char const* text;
    } const cases[] = {
        { 404, "404 Not Found" },
        { 503, "503 Service Unavailable" },
        // The ends of the table.
        { 100, "100 Continue" },
        { 511, "511 Network Authentication Required" },
        // No standard phrase: between known codes, past the last, below the first.
        { 509, "509" },
        { 599, "599" },
        { 0, "0" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(http_status_text(c.status), c.text) << c.status;
}

} // namespace
} // namespace korvane
