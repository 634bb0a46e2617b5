/*
 * Turns a speech model identifier in a call's arguments into a ModelId, from a parsed value or
 * straight from the JSON text, and builds the failure sentences of a call. Both readers go through
 * parse_model_id and word an unknown identifier alike.
 */
#include "lib/command_args.h"

namespace korvane {

namespace {

constexpr std::string_view model_id_expected = "`parakeet-tdt-0.6b-v2` or `parakeet-tdt-0.6b-v3`";

}

bool args::Model::read(json const& value, Value& out, DecodeError& error)
{
    auto const* text = value.get_ptr<std::string const*>();
    if (!text) {
        error = detail::invalid_type(value, model_id_expected);
        return false;
    }
    auto id = parse_model_id(*text);
    if (!id) {
        error = DecodeError("unknown variant `" + *text + "`, expected " + std::string(model_id_expected));
        return false;
    }
    out = *id;
    return true;
}

bool args::Model::read_text(JsonTextReader& reader, Value& out)
{
    // Checked before parsing, so that a number or null fails as a wrong type that names the
    // accepted models.
    if (reader.peek_token() != '"')
        return detail::fail_text_invalid_type(reader, model_id_expected);
    std::string text;
    if (!reader.parse_string(text))
        return false;
    auto id = parse_model_id(text);
    if (!id)
        return reader.fail_with(
            DecodeError("unknown variant `" + text + "`, expected " + std::string(model_id_expected)));
    out = *id;
    return true;
}

std::string unreadable_arguments_failure(std::string_view command, DecodeError const& error)
{
    std::string out = "invalid args for command `";
    out += command;
    out += "`: ";
    out += error.display();
    return out;
}

std::string argument_failure(std::string_view key, std::string_view command, std::string_view detail)
{
    std::string out;
    // The fixed pieces below take 14 + 15 + 3 = 32 characters, so the text is built without
    // growing.
    out.reserve(key.size() + command.size() + detail.size() + 32);
    out += "invalid args `";
    out += key;
    out += "` for command `";
    out += command;
    out += "`: ";
    out += detail;
    return out;
}

// Gives only the inner part, which ArgumentReader passes to argument_failure: "invalid args `id`
// for command `greet`: command greet missing required key id".
std::string missing_key_detail(std::string_view command, std::string_view key)
{
    std::string out = "command ";
    out += command;
    out += " missing required key ";
    out += key;
    return out;
}

} // namespace korvane
