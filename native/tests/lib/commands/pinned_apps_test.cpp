/*
 * Checks the commands that list, add or change, and delete pinned applications, both in the
 * request sent and in the reply passed on. The table's rows run in order on one server state, so
 * the second list reflects the two upserts before it. A second test feeds in positions of the
 * wrong kind and expects them to be refused before a request goes out.
 */
#include "lib/commands/service_command_fixture.h"

namespace korvane::testing {
namespace {

using nlohmann::json;

class PinnedAppCommandsTest : public DevServerCommandTest { };

TEST_F(PinnedAppCommandsTest, EachCommandSendsItsRequestAndAnswersItsRecord)
{
    // The first upsert adds a third pin, which the server places at position 2; the second changes
    // pin_2 instead of adding one and moves it to -3. The next list therefore runs pin_2, pin_1,
    // Kickoff.md.
    run_cases({
        // The list is the `applications` of the answer, not the wrapper.
        { "korvane_pinned_apps_list", json::object(), { "GET", "/v1/pinned-applications", std::nullopt }, true,
            { { "/0/id", "pin_1" }, { "/0/icon", "bar-chart" }, { "/1/id", "pin_2" }, { "/1/document_id", nullptr } } },
        // Without document id and position only path, title and icon are sent.
        { "korvane_pinned_apps_upsert",
            { { "documentId", nullptr }, { "path", "workspace/decks/Kickoff.md" }, { "title", "Kickoff" },
                { "icon", "rocket" } },
            { "PUT", "/v1/pinned-applications/by-target",
                R"({"path":"workspace/decks/Kickoff.md","title":"Kickoff","icon":"rocket"})" },
            true, { { "/path", "workspace/decks/Kickoff.md" }, { "/position", 2 }, { "/document_id", nullptr } } },
        { "korvane_pinned_apps_upsert",
            { { "documentId", "doc_7" }, { "path", "workspace/dashboards/roadmap.html" }, { "title", "Plan" },
                { "icon", "map" }, { "position", -3 } },
            { "PUT", "/v1/pinned-applications/by-target",
                R"({"document_id":"doc_7","path":"workspace/dashboards/roadmap.html","title":"Plan","icon":"map","position":-3})" },
            true, { { "/id", "pin_2" }, { "/title", "Plan" }, { "/position", -3 }, { "/document_id", "doc_7" } } },
        { "korvane_pinned_apps_list", json::object(), { "GET", "/v1/pinned-applications", std::nullopt }, true,
            { { "/0/id", "pin_2" }, { "/1/id", "pin_1" }, { "/2/path", "workspace/decks/Kickoff.md" } } },
        { "korvane_pinned_apps_delete", { { "id", "pin_1" } },
            { "DELETE", "/v1/pinned-applications/pin_1", std::nullopt }, true, { { "", nullptr } } },
        // A pin the server no longer knows is already gone.
        { "korvane_pinned_apps_delete", { { "id", "pin_1" } },
            { "DELETE", "/v1/pinned-applications/pin_1", std::nullopt }, true, { { "", nullptr } } },
        { "korvane_pinned_apps_delete", { { "id", "a/b?c d%\xC3\xA9" } },
            { "DELETE", "/v1/pinned-applications/a%2Fb%3Fc%20d%25%C3%A9", std::nullopt }, true, { { "", nullptr } } },
    });
}

TEST_F(PinnedAppCommandsTest, PositionsMustBeWholeNumbers)
{
    // A fraction, a whole value held as a float, a string, and 2^63, one above the largest signed
    // 64-bit integer. 2.0 fails because the JSON type counts, not the value.
    for (json position : { json(2.5), json(2.0), json("3"), json(9223372036854775808.0) }) {
        auto reply = call("korvane_pinned_apps_upsert",
            { { "path", "workspace/dashboards/roadmap.html" }, { "title", "R" }, { "icon", "map" },
                { "position", position } });
        EXPECT_FALSE(reply.ok) << position.dump();
        // Argument errors arrive as plain text, not as an object with a code. On another type the
        // test ends here, before get would throw.
        ASSERT_TRUE(reply.value().is_string()) << reply.value().dump();
        EXPECT_TRUE(reply.value().get<std::string>().starts_with(
            "invalid args `position` for command `korvane_pinned_apps_upsert`: "))
            << reply.value().dump();
    }
    EXPECT_TRUE(control->requests().empty());
}

} // namespace
} // namespace korvane::testing
