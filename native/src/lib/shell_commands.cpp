/*
 * Registers the shell commands the page may call and answers those that have a handler here, using
 * the window, the opener, the restarter and the updater. The list of permitted commands rules both
 * sides: registration walks it, and shell_command_permitted searches it. A listed command without
 * a handler still gets a row, which answers that it is not supported. A call passes through the
 * row's function, which parses the JSON arguments, and then through the handler, whose reply goes
 * to the responder. Handlers keep references to the objects they act on, so those must outlive the
 * table's rows.
 */
#include "lib/shell_commands.h"

#include "base/json_reader.h"

#include "lib/app_config.h"
#include "lib/command_table.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace korvane {

namespace {

using json = nlohmann::json;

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

json size_json(PhysicalSize size)
{
    return { { "width", size.width }, { "height", size.height } };
}
json position_json(PhysicalPosition position)
{
    return { { "x", position.x }, { "y", position.y } };
}

// `command` completes the sentence, so it is a verb phrase: "be resized" gives "The window could
// not be resized."
CommandReply window_failure(std::string_view command)
{
    return CommandReply::failure("The window could not " + std::string(command) + ".");
}

// An empty value means the window could not tell, and is answered as a failure rather than as
// null. to_json therefore only ever sees a real value. `what` is the noun that ends the failure
// text, such as "size".
template <class T> CommandReply answer_query(std::optional<T> const& value, auto&& to_json, std::string_view what)
{
    if (!value)
        return CommandReply::failure("The window did not report its " + std::string(what) + ".");
    return CommandReply::success(to_json(*value));
}

// Logical pixels from the page become physical pixels at the window's scale.
std::optional<PhysicalSize> read_logical_size(json const& args, double scale)
{
    // Both keys must be known to exist before they are read: operator[] on a constant JSON object
    // does not allow a missing key.
    if (!args.is_object() || !args.contains("width") || !args.contains("height"))
        return std::nullopt;
    auto const& width = args["width"];
    auto const& height = args["height"];
    if (!width.is_number() || !height.is_number())
        return std::nullopt;
    // At a scale of 1.5, 800 by 600 logical pixels become 1200 by 900 physical ones.
    double w = width.get<double>() * scale;
    double h = height.get<double>() * scale;
    // Written as a negated "in range" test so that NaN, for which each comparison is false, is
    // refused too. The limits apply after scaling: a width of 600000 passes at scale 1 and fails
    // at scale 2. They also keep the rounded values well within 32 bits for the casts below.
    if (!(w >= 1 && h >= 1 && w <= 1e6 && h <= 1e6))
        return std::nullopt;
    return PhysicalSize { static_cast<std::uint32_t>(std::lround(w)), static_cast<std::uint32_t>(std::lround(h)) };
}

using ShellHandler = std::function<CommandReply(json const& args)>;

// Gives answer_query a function to call for plain booleans; the return turns the value into JSON.
json boolean_json(bool value)
{
    return value;
}

// The keys carry no prefix and must match the entries of permitted_commands exactly. Registration
// looks handlers up by those entries, so one under an unlisted name would never be reached. The
// keys are views of string literals, which last as long as the program.
std::map<std::string_view, ShellHandler> built_shell_commands(ShellCommandContext context)
{
    WindowHost& window = context.window;
    return {
        { "app|version", [](json const&) { return CommandReply::success(std::string(app_config::version)); } },
        { "app|name", [](json const&) { return CommandReply::success(std::string(app_config::product_name)); } },
        { "app|identifier", [](json const&) { return CommandReply::success(std::string(app_config::identifier)); } },
        { "window|inner_size",
            [&window](json const&) { return answer_query(window.inner_size(), size_json, "size"); } },
        { "window|outer_size",
            [&window](json const&) { return answer_query(window.outer_size(), size_json, "size"); } },
        { "window|inner_position",
            [&window](json const&) { return answer_query(window.inner_position(), position_json, "position"); } },
        { "window|outer_position",
            [&window](json const&) { return answer_query(window.outer_position(), position_json, "position"); } },
        { "window|scale_factor",
            [&window](json const&) {
                // An unknown scale is a failure when the page asks for it, while set_size below
                // goes on with 1.
                return answer_query(
                    window.scale_factor(), [](double s) { return json(s); }, "scale factor");
            } },
        { "window|is_maximized",
            [&window](json const&) { return answer_query(window.is_maximized(), boolean_json, "state"); } },
        { "window|is_minimized",
            [&window](json const&) { return answer_query(window.is_minimized(), boolean_json, "state"); } },
        { "window|is_focused",
            [&window](json const&) { return answer_query(window.is_focused(), boolean_json, "state"); } },
        { "window|set_size",
            [&window](json const& args) {
                // An unreported scale counts as 1, and one below 1 is raised to 1, so the
                // requested size is never shrunk.
                auto size = read_logical_size(args, std::max(1.0, window.scale_factor().value_or(1.0)));
                if (!size)
                    return CommandReply::failure("set_size needs a width and a height in logical pixels.");
                return window.set_size(*size) ? CommandReply::success(nullptr) : window_failure("be resized");
            } },
        { "window|set_min_size",
            [&window](json const& args) {
                // A width of null lifts the minimum size, whatever the height is. This has to be
                // tested first, because read_logical_size takes numbers only and would refuse the
                // null.
                if (args.is_object() && args.contains("width") && args["width"].is_null())
                    return window.set_min_size(std::nullopt) ? CommandReply::success(nullptr)
                                                             : window_failure("change its minimum size");
                auto size = read_logical_size(args, 1.0);
                if (!size)
                    return CommandReply::failure("set_min_size needs a width and a height in logical pixels.");
                return window.set_min_size(*size) ? CommandReply::success(nullptr)
                                                  : window_failure("change its minimum size");
            } },
        { "window|start_dragging",
            [&window](json const&) {
                return window.start_dragging() ? CommandReply::success(nullptr) : window_failure("start a drag");
            } },
        { "window|center",
            [&window](json const&) {
                return window.center() ? CommandReply::success(nullptr) : window_failure("be centred");
            } },
        { "window|unmaximize",
            [&window](json const&) {
                return window.unmaximize() ? CommandReply::success(nullptr) : window_failure("be unmaximized");
            } },
        { "opener|open_url",
            [&opener = context.opener](json const& args) {
                // The type is checked before the value is read, since get throws on a JSON value
                // that is not a string.
                if (!args.is_object() || !args.contains("url") || !args["url"].is_string())
                    return CommandReply::failure("open_url needs a url.");
                auto url = args["url"].get<std::string>();
                // The scheme is tested before the opener is called, so a refused URL never reaches
                // the system. The two failure texts differ, which tells the page whether the URL
                // was refused or could not be opened.
                if (!opener_url_permitted(url))
                    return CommandReply::failure("Not allowed to open url " + url);
                return opener.open_url(url) ? CommandReply::success(nullptr)
                                            : CommandReply::failure(open_url_failure(url));
            } },
        { "process|restart",
            [&restarter = context.restarter](json const&) {
                auto restarted = restarter.restart();
                if (!restarted)
                    return CommandReply::failure(restarted.error());
                return CommandReply::success(nullptr);
            } },
        { "updater|check",
            [&updater = context.updater](json const&) {
                auto checked = updater.check();
                if (!checked)
                    return CommandReply::failure(checked.error());
                // A check has three results: a failure text, null when there is no update, and the
                // update's description. The outer * opens the result, the inner one the optional
                // update in it.
                return CommandReply::success(*checked ? updater::update_info_json(**checked) : json(nullptr));
            } },
        { "updater|download_and_install",
            [&updater = context.updater](json const&) {
                auto installed = updater.download_and_install();
                if (!installed)
                    return CommandReply::failure(installed.error());
                return CommandReply::success(nullptr);
            } },
    };
}

// A shell command reads its arguments as one JSON value, as it finds it.
CommandRow shell_command_row(std::string name, ShellHandler handler)
{
    CommandRow row;
    // The name is copied here because the next assignment moves it into the row's function, which
    // needs it for its failure text.
    row.name = name;
    row.mode = CommandMode::Async;
    row.run = [name = std::move(name), handler = std::move(handler)](
                  CommandCall const& call, CommandResponder const& responder) {
        // Arguments are parsed before the handler is chosen to run, so text that is not JSON fails
        // in the same way for each shell command, even an unsupported one. Whether the value has
        // the right shape is left to the handler.
        auto parsed = parse_json(call.args);
        if (!parsed) {
            responder.answer(
                CommandReply::failure("invalid args for command `" + name + "`: " + parsed.error().display()));
            // Without this return the call would be answered a second time, from a value that does
            // not exist.
            return;
        }
        responder.answer(handler(parsed.value()));
    };
    return row;
}

} // namespace

std::span<std::string_view const> permitted_shell_commands()
{
    // The span refers to the constant array, so it stays valid for the whole run.
    return permitted_commands;
}

bool shell_command_permitted(std::string_view name)
{
    // A name without the prefix is refused even when the rest of it is on the list.
    if (!name.starts_with(shell_command_prefix))
        return false;
    // Shortens only this function's own view; the entries are stored without the prefix.
    name.remove_prefix(shell_command_prefix.size());
    return std::find(std::begin(permitted_commands), std::end(permitted_commands), name)
        != std::end(permitted_commands);
}

bool opener_url_permitted(std::string_view url)
{
    for (std::string_view scheme : { "mailto:", "tel:", "http://", "https://" }) {
        if (url.starts_with(scheme))
            return true;
    }
    // Whatever matches no listed scheme is refused, the empty string included.
    return false;
}

std::string open_url_failure(std::string_view url)
{
    return "The system could not open " + std::string(url);
}

void register_shell_commands(CommandTable& table, ShellCommandContext context)
{
    auto built = built_shell_commands(context);
    // Walking the permitted list, not the handlers, gives each permitted command a row, so a call
    // to one that is not built gets a clear answer.
    for (std::string_view command : permitted_commands) {
        std::string name = std::string(shell_command_prefix) + std::string(command);
        auto handler = built.find(command);
        if (handler != built.end()) {
            // Moving the handler out is fine because no entry occurs twice in the list. A repeated
            // entry would find an empty function here, so the list must stay free of duplicates.
            table.add(shell_command_row(name, std::move(handler->second)));
            continue;
        }
        table.add(shell_command_row(
            name, [name](json const&) { return CommandReply::failure(name + " is not supported on this platform"); }));
    }
}

} // namespace korvane
