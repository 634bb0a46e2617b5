/*
 * Builds the command table's rows for the shell commands and decides which links may be handed to
 * the system. Registration adds the working rows first, then walks the permission list and gives
 * each name still without a row one that answers with a failure, so that order must stay. The
 * handlers hold references to the window, opener, updater and restarter, which must outlive the
 * table's rows. What the window reports becomes either a value or a failure sentence, and sizes
 * from the page are checked and scaled before the window gets them.
 */
#include "lib/commands/shell.h"

#include "base/url.h"
#include "lib/app_config.h"
#include "lib/command_table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <tuple>

namespace korvane {

namespace {

using json = nlohmann::json;

// A member as it is, null included; none only when it is absent: the minimum
// size tells a null width (no minimum) from a missing one.
struct PresentJson {
    using Value = std::optional<json>;
    static std::string kind() { return "JSON when present"; }
    // Read aside and moved in, so a failed read leaves `out` as it was.
    static bool read(json const& value, Value& out, DecodeError& error)
    {
        json member;
        if (!JsonCodec<json>::read(value, member, error))
            return false;
        // Assigning fills the optional even when the member is JSON null, so null arrives as a
        // value and an empty optional is left to mean absent.
        out = std::move(member);
        return true;
    }
    static bool read_text(JsonTextReader& reader, Value& out)
    {
        json member;
        if (!JsonCodec<json>::read_text(reader, member))
            return false;
        out = std::move(member);
        return true;
    }
};

} // namespace

// This stands outside the unnamed namespace because a specialization must be declared in a
// namespace that encloses the template's own. It must also come before the first use that would
// instantiate the general template for this kind.
template <> inline constexpr bool args::is_optional_kind<PresentJson> = true;

namespace {

// Takes the argument raw, so a missing or mistyped one still reaches the handler, which answers
// with a sentence of its own.
CommandArg<PresentJson> json_member(std::string_view key)
{
    return { key };
}

// The commands of window "main"'s permission table, module by module.
constexpr std::string_view permitted_commands[] = {
    "app|version",
    "app|name",
    "app|identifier",
    "app|bundle_type",
    "app|register_listener",
    "app|remove_listener",
    "app|supports_multiple_windows",
    "app|shell_version",
    "event|emit",
    "event|emit_to",
    "event|listen",
    "event|unlisten",
    "image|new",
    "image|from_bytes",
    "image|from_path",
    "image|rgba",
    "image|size",
    "menu|new",
    "menu|append",
    "menu|prepend",
    "menu|insert",
    "menu|remove",
    "menu|remove_at",
    "menu|items",
    "menu|get",
    "menu|popup",
    "menu|create_default",
    "menu|set_as_app_menu",
    "menu|set_as_window_menu",
    "menu|set_as_windows_menu_for_nsapp",
    "menu|set_as_help_menu_for_nsapp",
    "menu|text",
    "menu|set_text",
    "menu|is_enabled",
    "menu|set_enabled",
    "menu|set_accelerator",
    "menu|is_checked",
    "menu|set_checked",
    "menu|set_icon",
    "opener|open_url",
    "opener|reveal_item_in_dir",
    "path|resolve_directory",
    "path|resolve",
    "path|normalize",
    "path|join",
    "path|dirname",
    "path|extname",
    "path|basename",
    "path|is_absolute",
    "process|restart",
    "resources|close",
    "tray|new",
    "tray|get_by_id",
    "tray|remove_by_id",
    "tray|set_icon",
    "tray|set_menu",
    "tray|set_tooltip",
    "tray|set_title",
    "tray|set_visible",
    "tray|set_temp_dir_path",
    "tray|set_icon_as_template",
    "tray|set_icon_with_as_template",
    "tray|set_show_menu_on_left_click",
    "updater|check",
    "updater|download",
    "updater|install",
    "updater|download_and_install",
    "webview|get_all_webviews",
    "webview|webview_position",
    "webview|webview_size",
    "webview|internal_toggle_devtools",
    "window|get_all_windows",
    "window|scale_factor",
    "window|inner_position",
    "window|outer_position",
    "window|inner_size",
    "window|outer_size",
    "window|is_fullscreen",
    "window|is_minimized",
    "window|is_maximized",
    "window|is_focused",
    "window|is_decorated",
    "window|is_resizable",
    "window|is_maximizable",
    "window|is_minimizable",
    "window|is_closable",
    "window|is_visible",
    "window|is_enabled",
    "window|title",
    "window|current_monitor",
    "window|primary_monitor",
    "window|monitor_from_point",
    "window|available_monitors",
    "window|cursor_position",
    "window|theme",
    "window|is_always_on_top",
    "window|activity_name",
    "window|scene_identifier",
    "window|internal_toggle_maximize",
    "window|center",
    "window|set_size",
    "window|set_min_size",
    "window|start_dragging",
    "window|unmaximize",
};

// The window's size and position as the page hears them.
struct WindowSize {
    std::uint64_t width { 0 };
    std::uint64_t height { 0 };

    static constexpr std::string_view record_name = "WindowSize";
    static constexpr auto fields = std::tuple {
        field(&WindowSize::width, "width"),
        field(&WindowSize::height, "height"),
    };
};

struct WindowPosition {
    // Signed, because a window on a monitor to the left of or above the primary one has negative
    // coordinates.
    std::int64_t x { 0 };
    std::int64_t y { 0 };

    static constexpr std::string_view record_name = "WindowPosition";
    static constexpr auto fields = std::tuple {
        field(&WindowPosition::x, "x"),
        field(&WindowPosition::y, "y"),
    };
};

// The braces refuse a narrowing conversion, so this stops compiling if the platform's size type
// ever outgrows the record's fields.
WindowSize size_record(PhysicalSize size)
{
    return { size.width, size.height };
}
WindowPosition position_record(PhysicalPosition position)
{
    return { position.x, position.y };
}

// `command` completes the sentence, so callers pass a verb phrase: "be resized" gives "The window
// could not be resized."
CommandReply window_failure(std::string_view command)
{
    return CommandReply::failure("The window could not " + std::string(command) + ".");
}

CommandReply done_or(bool done, std::string_view command)
{
    return done ? CommandReply::success(nullptr) : window_failure(command);
}

// Only an empty optional is a failure: an optional that holds false, as for a window that is not
// maximized, is a success. Plain values go out as they are through std::identity, while sizes and
// positions pass a converter that makes them records.
template <class T, class ToValue = std::identity>
CommandReply answer_query(std::optional<T> const& value, std::string_view what, ToValue to_value = {})
{
    if (!value)
        return CommandReply::failure("The window did not report its " + std::string(what) + ".");
    return CommandReply::success_text(command_text(to_value(*value)));
}

// Logical pixels from the page become physical pixels at the window's scale.
std::optional<PhysicalSize> read_logical_size(
    std::optional<json> const& width, std::optional<json> const& height, double scale)
{
    // The type is checked before get<double>(), which throws on a string or null.
    if (!width || !height || !width->is_number() || !height->is_number())
        return std::nullopt;
    double w = width->get<double>() * scale;
    double h = height->get<double>() * scale;
    // The limits apply after scaling: 0.5 is refused at scale 1 but gives 1 pixel at scale 2.
    // Written as a negated "all in range", the test also refuses NaN, for which every comparison
    // is false. The upper limit keeps the casts below within 32 bits.
    if (!(w >= 1 && h >= 1 && w <= 1e6 && h <= 1e6))
        return std::nullopt;
    // Halves round away from zero: 101 logical pixels at scale 1.5 are 151.5 and become 152.
    return PhysicalSize { static_cast<std::uint32_t>(std::lround(w)), static_cast<std::uint32_t>(std::lround(h)) };
}

std::string prefixed(std::string_view command)
{
    return std::string(shell_command_prefix) + std::string(command);
}

// They may wait on the window or the network: never where calls arrive.
template <class... Rest> CommandRow shell_row(std::string_view command, Rest&&... rest)
{
    return command_row(prefixed(command), CommandMode::Async, std::forward<Rest>(rest)...);
}

void add_app_rows(CommandTable& table)
{
    table.add(shell_row("app|version", [] { return std::string(app_config::version); }));
    table.add(shell_row("app|name", [] { return std::string(app_config::product_name); }));
    table.add(shell_row("app|identifier", [] { return std::string(app_config::identifier); }));
}

void add_window_rows(CommandTable& table, WindowHost& window)
{
    table.add(
        shell_row("window|inner_size", [&window] { return answer_query(window.inner_size(), "size", size_record); }));
    table.add(
        shell_row("window|outer_size", [&window] { return answer_query(window.outer_size(), "size", size_record); }));
    table.add(shell_row("window|inner_position",
        [&window] { return answer_query(window.inner_position(), "position", position_record); }));
    table.add(shell_row("window|outer_position",
        [&window] { return answer_query(window.outer_position(), "position", position_record); }));
    table.add(
        shell_row("window|scale_factor", [&window] { return answer_query(window.scale_factor(), "scale factor"); }));
    table.add(shell_row("window|is_maximized", [&window] { return answer_query(window.is_maximized(), "state"); }));
    table.add(shell_row("window|is_minimized", [&window] { return answer_query(window.is_minimized(), "state"); }));
    table.add(shell_row("window|is_focused", [&window] { return answer_query(window.is_focused(), "state"); }));
    table.add(shell_row("window|set_size", command_args(json_member("width"), json_member("height")),
        [&window](std::optional<json> width, std::optional<json> height) {
            // A window that does not report its scale counts as 1, and so does a reported scale
            // below 1. A width of 800 thus becomes 1600 at scale 2 and stays 800 when the scale is
            // unknown.
            auto size = read_logical_size(width, height, std::max(1.0, window.scale_factor().value_or(1.0)));
            if (!size)
                return CommandReply::failure("set_size needs a width and a height in logical pixels.");
            return done_or(window.set_size(*size), "be resized");
        }));
    // A null width decides alone, whatever the height is. An absent width is not null: it falls
    // through to the size check and fails, so a call that forgot its arguments cannot lift the
    // minimum.
    table.add(shell_row("window|set_min_size", command_args(json_member("width"), json_member("height")),
        [&window](std::optional<json> width, std::optional<json> height) {
            // A null width takes the minimum away.
            if (width && width->is_null())
                return done_or(window.set_min_size(std::nullopt), "change its minimum size");
            auto size = read_logical_size(width, height, 1.0);
            if (!size)
                return CommandReply::failure("set_min_size needs a width and a height in logical pixels.");
            return done_or(window.set_min_size(*size), "change its minimum size");
        }));
    table.add(
        shell_row("window|start_dragging", [&window] { return done_or(window.start_dragging(), "start a drag"); }));
    table.add(shell_row("window|center", [&window] { return done_or(window.center(), "be centred"); }));
    table.add(shell_row("window|unmaximize", [&window] { return done_or(window.unmaximize(), "be unmaximized"); }));
}

// `context` is a by-value parameter that ends with this function. Each handler therefore binds a
// reference to the object behind a member; capturing `context` itself by reference would leave the
// handlers dangling.
void add_opener_process_and_updater_rows(CommandTable& table, ShellCommandContext context)
{
    table.add(shell_row(
        "opener|open_url", command_args(json_member("url")), [&opener = context.opener](std::optional<json> url) {
            if (!url || !url->is_string())
                return CommandReply::failure("open_url needs a url.");
            // Kept beside the parsed link because a refusal quotes the address as the page gave
            // it, while opening and its failure use the rewritten URL.
            auto address = url->get<std::string>();
            auto link = opener_link(address);
            if (!link)
                return CommandReply::failure("Not allowed to open url " + address);
            return opener.open_url(link->url) ? CommandReply::success(nullptr)
                                              : CommandReply::failure(open_url_failure(link->url));
        }));
    table.add(shell_row("process|restart", [&restarter = context.restarter] {
        auto restarted = restarter.restart();
        if (!restarted)
            return CommandReply::failure(restarted.error());
        return CommandReply::success(nullptr);
    }));
    table.add(shell_row("updater|check", [&updater = context.updater] {
        auto checked = updater.check();
        if (!checked)
            return CommandReply::failure(checked.error());
        // A check can succeed and still hold nothing; the page then gets a success without update
        // details, not an error.
        if (!*checked)
            return CommandReply::success(nullptr);
        return CommandReply::success_text(command_text(updater::update_info_view(**checked)));
    }));
    // Both steps run in this one command. The separate updater|download and updater|install names
    // get no working row here and fall to the unsupported answer.
    table.add(shell_row("updater|download_and_install", [&updater = context.updater] {
        auto installed = updater.download_and_install();
        if (!installed)
            return CommandReply::failure(installed.error());
        return CommandReply::success(nullptr);
    }));
}

} // namespace

// The span views an array with static storage, so it stays valid for the whole program.
std::span<std::string_view const> permitted_shell_commands()
{
    return permitted_commands;
}

bool shell_command_permitted(std::string_view name)
{
    // The prefix is required, which also makes the removal below stay within the name. The rest
    // must equal a listed name in full: with the prefix, "window|center" is permitted and
    // "window|close" is not; without it, neither is.
    if (!name.starts_with(shell_command_prefix))
        return false;
    name.remove_prefix(shell_command_prefix.size());
    return std::find(std::begin(permitted_commands), std::end(permitted_commands), name)
        != std::end(permitted_commands);
}

std::optional<OpenerLink> opener_link(std::string_view address)
{
    auto url = parse_url(address);
    if (!url)
        return std::nullopt;
    if (url->scheme == "http" || url->scheme == "https") {
        // Cleared before href() writes the URL out from its parts, so a "user:pw@" in front of the
        // host is gone from the link that is opened.
        url->username.clear();
        url->password.clear();
        return OpenerLink { url->href(), OpenerLink::Kind::Web };
    }
    // Nothing is cleared here: the "@" of a mail address is part of the path, not a sign of
    // credentials.
    if (url->scheme == "mailto" || url->scheme == "tel")
        return OpenerLink { url->href(), OpenerLink::Kind::MailOrPhone };
    // Any other scheme, such as file, ends here even though it parsed.
    return std::nullopt;
}

std::string open_url_failure(std::string_view url)
{
    return "The system could not open " + std::string(url);
}

void register_shell_commands(CommandTable& table, ShellCommandContext context)
{
    add_app_rows(table);
    add_window_rows(table, context.window);
    add_opener_process_and_updater_rows(table, context);
    // The permitted commands this platform does not build.
    for (std::string_view command : permitted_commands) {
        // An owned string, because the handler below keeps a copy for its message long after this
        // loop has ended.
        auto name = prefixed(command);
        // A name that already has a row keeps its working handler.
        if (table.find(name))
            continue;
        // shell_row adds the prefix itself, so it gets the bare command; passing `name` would
        // prefix it twice and the row would not be found.
        table.add(
            shell_row(command, [name] { return CommandReply::failure(name + " is not supported on this platform"); }));
    }
}

} // namespace korvane
