/*
 * Drives the shell commands through a CommandTable with a fake window, a fake opener and a
 * counting restarter behind them, and checks both the replies and what reached those fakes. The
 * two executors run a task inside post, so a reply is there when dispatch returns and no test has
 * to wait. Eight tests go through call(), which takes parsed arguments; the other two use
 * dispatch_text, because they need raw argument text. The fixture is built anew for each test, so
 * recorded calls add up only within one test.
 */
#include "fakes/fake_opener.h"
#include "fakes/fake_window_host.h"
#include "lib/command_table.h"
#include "lib/commands/shell.h"
#include "support/opener_link_cases.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Takes the place of a real restart: the request is counted and reported as done, and the test
// process runs on.
class CountingRestarter final : public updater::AppRestarter {
public:
    int restarts { 0 };
    Result<void, std::string> restart() override
    {
        ++restarts;
        return {};
    }
};

// Runs the task on the calling thread before post returns. The second task is ignored, and the
// result is true whatever the first one did.
class InlineExecutor final : public TaskExecutor {
public:
    bool post(WorkerTask task, WorkerTask) override
    {
        task();
        return true;
    }
};

// Member order matters here: updater is built from restarter and table from the two executors, so
// each stands after what it takes. Destruction runs the other way, so the table is gone before the
// fakes its commands work on.
struct ShellCommandsTest : ::testing::Test {
    testing::FakeWindowHost window;
    testing::FakeOpener opener;
    CountingRestarter restarter;
    // Shares the restarter that the command context gets, so a restart asked for by either of them
    // lands in the same count.
    updater::Updater updater { updater::default_updater_config(), restarter };
    InlineExecutor serial;
    InlineExecutor pool;
    CommandTable table { serial, pool };

    // The commands work on the fixture's own fakes, so a test can change window.scale or
    // opener.accepts after registration and still see the effect.
    ShellCommandsTest() { register_shell_commands(table, ShellCommandContext { window, opener, updater, restarter }); }

    // The callback writes into a local by reference, which holds only because the answer comes
    // before dispatch returns. If none comes, the expectation fails and the caller still gets a
    // failure reply, not a read of an empty optional.
    CommandReply call(std::string const& name, nlohmann::json args = nlohmann::json::object())
    {
        std::optional<CommandReply> reply;
        table.dispatch(name, args, [&](CommandReply r) { reply = std::move(r); });
        EXPECT_TRUE(reply) << name;
        return reply.value_or(CommandReply::failure("no answer"));
    }
};

TEST_F(ShellCommandsTest, ReportsIdentity)
{
    // Both texts are written out, so a change of the application's version needs the same change
    // here.
    EXPECT_EQ(call("plugin:app|version").value(), "1.7.1");
    EXPECT_EQ(call("plugin:app|name").value(), "Korvane");
}

TEST_F(ShellCommandsTest, PermissionTable)
{
    struct Case {
        char const* name;
        bool permitted;
        // What a refused name answers.
        char const* refusal;
    };
    // Names are compared exactly: the row with a trailing blank is refused although the name
    // without it is permitted, and its refusal keeps the blank, hence the two spaces before "not".
    for (auto [name, permitted, refusal] : std::initializer_list<Case> { { "plugin:window|set_size", true, "" },
             { "plugin:window|set_min_size", true, "" }, { "plugin:window|start_dragging", true, "" },
             { "plugin:window|center", true, "" }, { "plugin:window|unmaximize", true, "" },
             { "plugin:process|restart", true, "" }, { "plugin:updater|download_and_install", true, "" },
             { "plugin:opener|open_url", true, "" },
             { "plugin:process|exit", false, "plugin:process|exit not allowed by the permissions of window main" },
             { "plugin:window|close", false, "plugin:window|close not allowed by the permissions of window main" },
             { "plugin:window|hide", false, "plugin:window|hide not allowed by the permissions of window main" },
             { "plugin:window|set_title", false,
                 "plugin:window|set_title not allowed by the permissions of window main" },
             { "plugin:dialog|save", false, "plugin:dialog|save not allowed by the permissions of window main" },
             { "plugin:deep-link|get_current", false,
                 "plugin:deep-link|get_current not allowed by the permissions of window main" },
             { "plugin:opener|open_path", false,
                 "plugin:opener|open_path not allowed by the permissions of window main" },
             { "plugin:window|set_size ", false,
                 "plugin:window|set_size  not allowed by the permissions of window main" },
             // Without the prefix it is no shell command: the table does not know it.
             { "window|set_size", false, "Command window|set_size not found" } }) {
        // The predicate and the dispatched reply are held against the same row, so the two cannot
        // come to disagree unnoticed.
        EXPECT_EQ(shell_command_permitted(name), permitted) << name;
        auto reply = call(name);
        // A permitted command may still fail here, since the calls carry no arguments and
        // open_url, for one, then asks for a url. So only refused names have their reply checked.
        if (!permitted) {
            EXPECT_FALSE(reply.ok) << name;
            EXPECT_EQ(reply.value(), refusal) << name;
        }
    }
}

TEST_F(ShellCommandsTest, ListedButUnbuiltCommandsSaySo)
{
    // This name gets an answer of its own, distinct from the permission refusal and from the "not
    // found" of an unknown command.
    auto reply = call("plugin:tray|new");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value(), "plugin:tray|new is not supported on this platform");
}

TEST_F(ShellCommandsTest, OpenerScope)
{
    for (auto const& c : testing::opener_link_cases) {
        SCOPED_TRACE(c.address);
        // The record lasts over the loop. Without this, a refused link would still show the
        // address opened for an earlier case.
        opener.opened.clear();
        auto reply = call("plugin:opener|open_url", { { "url", c.address } });
        EXPECT_EQ(reply.ok, c.kind.has_value());
        // A null c.opened stands for nothing handed on. Otherwise the opener must have been called
        // exactly once, with the address in its rewritten form.
        EXPECT_EQ(opener.opened, c.opened ? std::vector<std::string> { c.opened } : std::vector<std::string> {});
        auto link = opener_link(c.address);
        EXPECT_EQ(link ? std::optional(link->kind) : std::nullopt, c.kind);
        if (!c.kind) {
            // The refusal repeats the address as it was given, not a rewritten one.
            EXPECT_EQ(reply.value(), std::string("Not allowed to open url ") + c.address);
        }
    }
}

// Named as it was handed on: a link's user name and password are no more
// shown than sent.
TEST_F(ShellCommandsTest, AnAllowedLinkNoProgramOpensIsNamedAsHandedOn)
{
    struct Case {
        char const* url;
        char const* opened;
    };
    // The links pass the scope check and reach the opener, which then declines. That is why the
    // address is recorded although the reply is a failure.
    opener.accepts = false;
    // In the third case the scheme and host go to lower case, the user name and the default port
    // 443 are dropped, and path, query and fragment stay.
    for (auto const& c : {
             Case { "TEL:+1", "tel:+1" },
             Case { "https://user:pw@example.com/", "https://example.com/" },
             Case { "Https://u@Example.com:443/a?b#c", "https://example.com/a?b#c" },
         }) {
        SCOPED_TRACE(c.url);
        opener.opened.clear();
        auto reply = call("plugin:opener|open_url", { { "url", c.url } });
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value(), std::string("The system could not open ") + c.opened);
        EXPECT_EQ(opener.opened, std::vector<std::string> { c.opened });
    }
}

TEST_F(ShellCommandsTest, SizesArriveInLogicalPixels)
{
    // At scale 2 a set_size of 1100 by 760 reaches the window as 2200x1520, while the minimum size
    // is passed on unscaled as 420x600.
    window.scale = 2.0;
    EXPECT_TRUE(call("plugin:window|set_size", { { "width", 1100 }, { "height", 760 } }).ok);
    EXPECT_TRUE(call("plugin:window|set_min_size", { { "width", 420 }, { "height", 600 } }).ok);
    EXPECT_FALSE(call("plugin:window|set_size", { { "width", "wide" }, { "height", 760 } }).ok);
    // Three calls leave two entries: the one with a text for its width is refused before it
    // touches the window.
    EXPECT_EQ(window.calls, (std::vector<std::string> { "set_size 2200x1520", "set_min_size 420x600" }));
    EXPECT_EQ(call("plugin:window|inner_size").value(), (nlohmann::json { { "width", 1100 }, { "height", 760 } }));
}

// Written by their records, members in declaration order as the page reads
// them, not in a parsed value's key order.
TEST_F(ShellCommandsTest, SizesAndPositionsAnswerAsTheirRecords)
{
    struct Case {
        char const* command;
        char const* text;
    };
    // The outer size differs from the inner one, so an answer taken from the wrong one would show.
    // The inner size is not set here: 1100 by 760 is what the fake starts with.
    window.outer = PhysicalSize { 1110, 790 };
    window.position = PhysicalPosition { -20, 40 };
    for (auto const& c : {
             Case { "plugin:window|inner_size", R"({"width":1100,"height":760})" },
             Case { "plugin:window|outer_size", R"({"width":1110,"height":790})" },
             Case { "plugin:window|inner_position", R"({"x":-20,"y":40})" },
             Case { "plugin:window|outer_position", R"({"x":-20,"y":40})" },
         }) {
        auto reply = call(c.command);
        EXPECT_TRUE(reply.ok) << c.command;
        // Text is compared with text because two parsed objects are equal whatever the order of
        // their keys, so value() would not notice a swap.
        EXPECT_EQ(reply.text, c.text) << c.command;
    }
}

TEST_F(ShellCommandsTest, ArgumentsTheCommandsCannotUseAreRefusedInTheirOwnWords)
{
    // The arguments are raw JSON text, so a row can hold what a parsed object cannot, such as the
    // same key twice. A null answer goes with a success that carries no value.
    struct Case {
        char const* name;
        char const* args;
        bool ok;
        nlohmann::json answer;
        std::vector<std::string> window_calls;
    };
    // With a repeated key the last one counts: widths 10 and 30 with height 20 give 30x20. For
    // set_min_size a null width removes the minimum and the height is not looked at, even when it
    // is a text; a missing width is refused, so null and absent are different things.
    Case const cases[] = {
        { "plugin:opener|open_url", "{}", false, "open_url needs a url.", {} },
        { "plugin:opener|open_url", R"({"url":null})", false, "open_url needs a url.", {} },
        { "plugin:opener|open_url", R"({"url":7})", false, "open_url needs a url.", {} },
        { "plugin:opener|open_url", R"(["https://x.example"])", false, "open_url needs a url.", {} },
        { "plugin:opener|open_url", R"({"url":"file:///etc"})", false, "Not allowed to open url file:///etc", {} },
        { "plugin:window|set_size", R"({"width":10})", false, "set_size needs a width and a height in logical pixels.",
            {} },
        { "plugin:window|set_size", R"({"width":10,"height":null})", false,
            "set_size needs a width and a height in logical pixels.", {} },
        { "plugin:window|set_size", R"({"width":0.1,"height":5})", false,
            "set_size needs a width and a height in logical pixels.", {} },
        { "plugin:window|set_size", R"({"width":10,"height":20,"width":30})", true, nullptr, { "set_size 30x20" } },
        { "plugin:window|set_min_size", R"({"width":null})", true, nullptr, { "set_min_size none" } },
        { "plugin:window|set_min_size", R"({"width":null,"height":"x"})", true, nullptr, { "set_min_size none" } },
        { "plugin:window|set_min_size", "{}", false, "set_min_size needs a width and a height in logical pixels.", {} },
        { "plugin:window|set_min_size", R"({"height":null})", false,
            "set_min_size needs a width and a height in logical pixels.", {} },
        { "plugin:window|set_min_size", R"({"width":3,"height":4})", true, nullptr, { "set_min_size 3x4" } },
        { "plugin:app|version", R"({"anything":[1,{}]})", true, "1.7.1", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args);
        window.calls.clear();
        std::optional<CommandReply> reply;
        table.dispatch_text(c.name, CommandArgsText { c.args, {}, {} }, [&](CommandReply r) { reply = std::move(r); });
        // An assertion that ends the test, since the lines below read through the optional.
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->ok, c.ok);
        EXPECT_EQ(reply->value(), c.answer);
        EXPECT_EQ(window.calls, c.window_calls);
    }
}

TEST_F(ShellCommandsTest, RestartGoesThroughTheRestarter)
{
    EXPECT_TRUE(call("plugin:process|restart").ok);
    EXPECT_EQ(restarter.restarts, 1);
}

TEST_F(ShellCommandsTest, ArgumentsThatAreNoJsonAreRefused)
{
    std::optional<CommandReply> reply;
    // The text breaks off after the colon, so parsing fails before set_size sees an argument and
    // the window is left alone.
    table.dispatch_text("plugin:window|set_size", CommandArgsText { "{\"width\":", {}, {} },
        [&](CommandReply r) { reply = std::move(r); });
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    // Only the lead is compared; what follows it is the detail of the parse failure, which this
    // test leaves open.
    EXPECT_TRUE(reply->value().get<std::string>().starts_with("invalid args for command `plugin:window|set_size`: "))
        << reply->text;
    EXPECT_EQ(window.calls, std::vector<std::string> {});
}

} // namespace
} // namespace korvane
