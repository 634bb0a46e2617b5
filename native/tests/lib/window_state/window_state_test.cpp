/*
 * Tests how the main window's position, size and maximized flag are saved to a JSON file and
 * applied again at start. The store under test takes its folder from a path service and its
 * geometry from a fake window, which records the calls made on it. Saving is driven directly or by
 * firing window events after register_persistence(). Restoring is driven by a table that pairs a
 * file's text with the exact calls expected. A refused state must leave the window untouched, and
 * a refused save must leave the file as it was.
 */
#include "fakes/fake_window_host.h"
#include "lib/window_state/window_state.h"
#include "support/test_support.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace korvane {
namespace {

using testing::FakeWindowHost;

// The folders are worked out from the public field at each call, so a test can change the field
// after the store has been built.
class FixedPaths final : public PathService {
public:
    std::filesystem::path config;
    std::filesystem::path app_config_dir() const override { return config; }
    std::filesystem::path app_data_dir() const override { return config / "data"; }
    std::filesystem::path app_cache_dir() const override { return config / "cache"; }
};

// A missing file reads as an empty string, so a comparison fails instead of throwing.
std::string read(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void write(std::filesystem::path const& path, std::string const& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class WindowStateTest : public ::testing::Test {
protected:
    FixedPaths paths;
    FakeWindowHost window;
    std::optional<MainWindowStateStore> store;

    void SetUp() override
    {
        // Only the temporary parent folder is made here. The subfolder does not exist yet, so the
        // first save has to create it.
        paths.config = korvane::testing::make_temp_dir("window-state") / "dev.korvane.desktop";
        store.emplace(paths, window);
    }
    std::filesystem::path file() const { return paths.config / "window-state.json"; }
};

TEST_F(WindowStateTest, WritesTheExactFileText)
{
    ASSERT_TRUE(store->save(MainWindowState { 120, 80, 2200, 1520, false }));
    // Pins the two-space indent, the order of the keys and the absence of a final newline, not
    // just the values.
    EXPECT_EQ(read(file()),
        "{\n  \"x\": 120,\n  \"y\": 80,\n  \"width\": 2200,\n  \"height\": 1520,\n"
        "  \"maximized\": false\n}");
}

TEST_F(WindowStateTest, RefusesToSaveTooSmallOrUnknownStates)
{
    write(file(), "old");
    // 899 and 639 are each one below the smallest accepted size of 900 by 640, which is saved
    // further down. Negative coordinates are no reason to refuse, as the same line shows.
    EXPECT_FALSE(store->save(MainWindowState { 0, 0, 899, 2000, false }));
    EXPECT_FALSE(store->save(MainWindowState { 0, 0, 2000, 639, false }));
    EXPECT_FALSE(store->save(std::nullopt));
    EXPECT_EQ(read(file()), "old");
    EXPECT_TRUE(store->save(MainWindowState { -5, -5, 900, 640, true }));
}

TEST_F(WindowStateTest, NoConfigurationFolderMeansNoFile)
{
    // The folder is cleared after the store was built, so this passes only if the store asks the
    // path service at the time of use.
    paths.config.clear();
    EXPECT_FALSE(store->save(MainWindowState { 0, 0, 1000, 700, false }));
    EXPECT_FALSE(store->restore());
}

struct RestoreCase {
    char const* name;
    std::string file;
    double scale;
    bool monitors_known;
    bool expected;
    std::vector<std::string> calls;
};

// The test framework finds this function by its name and uses it to describe a failing case;
// without it the structure would be printed as raw bytes.
void PrintTo(RestoreCase const& c, std::ostream* out)
{
    *out << testing::printed(c.file) << ", scale " << c.scale << ", monitors "
         << (c.monitors_known ? "known" : "unknown");
}

class RestoreTest : public WindowStateTest, public ::testing::WithParamInterface<RestoreCase> { };

TEST_P(RestoreTest, AppliesOnlyValidStates)
{
    auto const& c = GetParam();
    window.scale = c.scale;
    if (!c.monitors_known)
        window.monitors.reset();
    // A frame of 30 pixels on top: the restored content size takes it off.
    window.outer = PhysicalSize { 1100, 790 };
    // 790 - 760 = 30, so a saved height of 800 is restored as 770. The widths are equal, so a
    // saved width of 1200 stays 1200.
    window.inner = PhysicalSize { 1100, 760 };
    if (!c.file.empty())
        write(file(), c.file);
    EXPECT_EQ(store->restore(), c.expected);
    // Compares the calls in order. For refused states the list is empty, so a size that was set
    // before the refusal would fail the test.
    EXPECT_EQ(window.calls, c.calls);
}

std::string state_file(int x, int y, unsigned w, unsigned h, bool maximized)
{
    return serialize_main_window_state({ x, y, w, h, maximized });
}

// At scale 2 the minimum doubles to 1800 by 1280, so 1799 or 1279 is refused. The limit applies to
// the saved size: 1280 passes although the content height becomes 1250. The monitor's right and
// bottom edges lie outside it, so 1919,1079 is accepted while x 1920 or y 1080 is not. With no
// monitor information the place goes unchecked. The value 4294967296 is 2^32, one more than 32
// bits can hold. Maximizing comes last, after size and place.
INSTANTIATE_TEST_SUITE_P(Table, RestoreTest,
    ::testing::Values(RestoreCase { "missing_file", "", 1, true, false, {} },
        RestoreCase { "valid", state_file(120, 80, 1200, 800, false), 1, true, true,
            { "set_size 1200x770", "set_outer_position 120,80" } },
        RestoreCase { "maximized_sets_size_and_place_first", state_file(10, 10, 1200, 800, true), 1, true, true,
            { "set_size 1200x770", "set_outer_position 10,10", "maximize" } },
        RestoreCase { "scale_two_too_narrow", state_file(0, 0, 1799, 1280, false), 2, true, false, {} },
        RestoreCase { "scale_two_large_enough", state_file(0, 0, 1800, 1280, false), 2, true, true,
            { "set_size 1800x1250", "set_outer_position 0,0" } },
        RestoreCase { "too_short_at_scale_one", state_file(0, 0, 1200, 639, false), 1, true, false, {} },
        RestoreCase { "scale_two_too_short", state_file(0, 0, 1800, 1279, false), 2, true, false, {} },
        RestoreCase { "corner_on_a_gone_monitor", state_file(3000, 10, 1200, 800, false), 1, true, false, {} },
        RestoreCase { "corner_on_the_right_edge", state_file(1920, 10, 1200, 800, false), 1, true, false, {} },
        RestoreCase { "corner_on_the_bottom_edge", state_file(10, 1080, 1200, 800, false), 1, true, false, {} },
        RestoreCase { "corner_on_the_last_pixel", state_file(1919, 1079, 1200, 800, false), 1, true, true,
            { "set_size 1200x770", "set_outer_position 1919,1079" } },
        RestoreCase { "no_monitor_information", state_file(3000, 10, 1200, 800, false), 1, false, true,
            { "set_size 1200x770", "set_outer_position 3000,10" } },
        RestoreCase { "extra_key", R"({"x":1,"y":2,"width":1000,"height":700,"maximized":false,"z":1})", 1, true, true,
            { "set_size 1000x670", "set_outer_position 1,2" } },
        RestoreCase {
            "array_form", "[1,2,1000,700,false]", 1, true, true, { "set_size 1000x670", "set_outer_position 1,2" } },
        RestoreCase { "missing_maximized", R"({"x":1,"y":2,"width":1000,"height":700})", 1, true, false, {} },
        RestoreCase {
            "negative_width", R"({"x":1,"y":2,"width":-1000,"height":700,"maximized":false})", 1, true, false, {} },
        RestoreCase {
            "fractional", R"({"x":1.5,"y":2,"width":1000,"height":700,"maximized":false})", 1, true, false, {} },
        RestoreCase { "x_beyond_32_bits", R"({"x":4294967296,"y":2,"width":1000,"height":700,"maximized":false})", 1,
            true, false, {} },
        RestoreCase { "not_json", "{", 1, true, false, {} }),
    [](auto const& info) { return std::string(info.param.name); });

// What another program may leave where the state file belongs. Each would
// otherwise end the program (a folder), hang its start (a FIFO) or read
// without end (a link to /dev/zero).
TEST_F(WindowStateTest, AnEntryThatIsNoRegularFileIsNoState)
{
    struct Case {
        char const* name;
        std::function<void(std::filesystem::path const&)> make;
    };
    auto const valid = state_file(120, 80, 1200, 800, false);
    // The contents of the last two entries would parse: the link leads to a valid state, and
    // trailing spaces are legal JSON. They are refused for being a link and for being over 2 MiB
    // (2 << 20 spaces), not for their text.
    for (auto const& c : std::vector<Case> {
             { "directory", [](auto const& p) { std::filesystem::create_directories(p); } },
             { "fifo", [](auto const& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); } },
             { "link_to_dev_zero", [](auto const& p) { std::filesystem::create_symlink("/dev/zero", p); } },
             { "link_to_a_valid_state",
                 [&](auto const& p) {
                     write(p.parent_path() / "elsewhere.json", valid);
                     std::filesystem::create_symlink(p.parent_path() / "elsewhere.json", p);
                 } },
             { "valid_state_padded_past_the_cap", [&](auto const& p) { write(p, valid + std::string(2 << 20, ' ')); } },
         }) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's entry. Links are removed themselves and not followed, so
        // /dev/zero is not touched.
        std::filesystem::remove_all(paths.config);
        std::filesystem::create_directories(paths.config);
        c.make(file());
        window.calls.clear();
        EXPECT_FALSE(store->restore());
        EXPECT_TRUE(window.calls.empty());
    }
}

// A save replaces the file rather than writing into it: another name for the
// old file keeps the old bytes, and a reader never sees a half-written state.
TEST_F(WindowStateTest, SaveReplacesTheFileInsteadOfWritingIntoIt)
{
    write(file(), "old");
    auto other_name = paths.config / "kept.json";
    // A hard link is a second name for the same file, so writing in place would change the bytes
    // under both names, while a replacement changes only the first.
    std::filesystem::create_hard_link(file(), other_name);
    ASSERT_TRUE(store->save(MainWindowState { 120, 80, 2200, 1520, false }));
    EXPECT_EQ(read(other_name), "old");
    EXPECT_EQ(parse_main_window_state(read(file()))->width, 2200u);
    // The two entries are the state file and the kept link; a temporary file left by the save
    // would make three.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(paths.config), std::filesystem::directory_iterator()), 2);
}

TEST_F(WindowStateTest, EventsSaveWhileTheFlagIsOn)
{
    store->register_persistence();
    window.position = PhysicalPosition { 300, 200 };
    window.fire(WindowEvent::Moved);
    EXPECT_EQ(parse_main_window_state(read(file()))->x, 300);

    // Switching the flag off stops the saving, not the events: the move to 400 is fired, yet the
    // file keeps 300 until save_current() writes it.
    store->set_persistence(false);
    window.position = PhysicalPosition { 400, 200 };
    window.fire(WindowEvent::Moved);
    EXPECT_EQ(parse_main_window_state(read(file()))->x, 300);
    // The command saves whatever the flag says.
    EXPECT_TRUE(store->save_current());
    EXPECT_EQ(parse_main_window_state(read(file()))->x, 400);
}

TEST_F(WindowStateTest, CloseSavesTheLastMoveNotTheGeometryWhileClosing)
{
    store->register_persistence();
    window.position = PhysicalPosition { 250, 150 };
    window.fire(WindowEvent::Moved);
    window.position = PhysicalPosition { 0, 0 };
    window.outer = PhysicalSize { 10, 10 };
    // The window already reports 0,0 and 10 by 10 at this point. The store must save what it
    // remembered from the move instead, which is x 250 and the width of 1100 that the fake window
    // had then.
    window.fire(WindowEvent::CloseRequested);
    auto saved = parse_main_window_state(read(file()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->x, 250);
    EXPECT_EQ(saved->width, 1100u);
}

TEST_F(WindowStateTest, SuppressedEventsAreNotRemembered)
{
    store->register_persistence();
    store->suppress_events(true);
    window.fire(WindowEvent::Resized);
    // The folder was empty to begin with, so the file's absence shows that the resize wrote
    // nothing, although persistence was registered.
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(WindowStateTest, MissingWindowAnswersFalse)
{
    window.present = false;
    EXPECT_FALSE(store->restore());
    EXPECT_FALSE(store->save_current());
    store->register_persistence();
    // With no window there is nothing to listen to, so registering must leave the fake without a
    // handler.
    EXPECT_FALSE(window.handler);
}

} // namespace
} // namespace korvane
