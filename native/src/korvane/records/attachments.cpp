/*
 * Reads a chat attachment from JSON, choosing the variant by its tag and then handing the
 * remaining fields to the shared record readers. Both public overloads run the same template,
 * which accepts an object with a `kind` member or an array whose first element is the tag.
 * Failures return false with the reason in `error`.
 */
#include "korvane/records/attachments.h"

namespace korvane {

namespace {

using nlohmann::json;

constexpr std::string_view tagged_expected = "internally tagged enum ChatAttachmentRef";

// The tag selects the variant: 0 for a workspace document, 1 for a file asset.
bool read_tag(const json& tag, std::size_t& variant, DecodeError& error)
{
    // get_ptr gives null for a value that is not a string, so a wrong type is reported without an
    // exception.
    const auto* text = tag.get_ptr<const std::string*>();
    if (!text) {
        error = detail::invalid_type(tag, "variant identifier");
        return false;
    }
    if (*text == "korvane_document") {
        // The number must match the alternative's index in ChatAttachmentRef::value, because
        // kind() turns that index back into the tag.
        variant = 0;
        return true;
    }
    if (*text == "file_asset") {
        variant = 1;
        return true;
    }
    error = DecodeError("unknown variant `" + *text + "`, expected `korvane_document` or `file_asset`");
    return false;
}

// J is json or const json, so one body serves both the value that may be consumed and the one that
// must stay intact.
template <class J> bool read_ref(J& value, ChatAttachmentRef& out, DecodeError& error)
{
    std::size_t variant = 0;
    if (value.is_object()) {
        // The tag is looked at before any other member, so its failures win.
        auto& object = *value.template get_ptr<detail::object_of<J>*>();
        auto tag = object.find("kind");
        if (tag == object.end()) {
            error = detail::missing_field("kind");
            return false;
        }
        if (!read_tag(tag->second, variant, error))
            return false;
        // `kind` names no field of either variant, so it is skipped here.
        if (variant == 0)
            return detail::read_object_form(value, out.value.template emplace<KorvaneDocument>(), error);
        return detail::read_object_form(value, out.value.template emplace<FileAsset>(), error);
    }
    if (value.is_array()) {
        auto& array = *value.template get_ptr<detail::array_of<J>*>();
        // Checked before front(), which is undefined on an empty array.
        if (array.empty()) {
            error = detail::missing_field("kind");
            return false;
        }
        if (!read_tag(array.front(), variant, error))
            return false;
        if (variant == 0) {
            // Starts at element 1, past the tag: in ["korvane_document", "d1", ...] the text "d1"
            // becomes document_id. emplace replaces the old content before reading, so a failure
            // from here on leaves `out` changed, while a tag failure leaves it untouched.
            return detail::read_array_form(value, out.value.template emplace<KorvaneDocument>(), error,
                detail::struct_expected(KorvaneDocument::record_name), 1, detail::ExtraElements::InSequence);
        }
        return detail::read_array_form(value, out.value.template emplace<FileAsset>(), error,
            detail::struct_expected(FileAsset::record_name), 1, detail::ExtraElements::InSequence);
    }
    error = detail::invalid_type(value, tagged_expected);
    return false;
}

} // namespace

bool read_chat_attachment_ref(json& value, ChatAttachmentRef& out, DecodeError& error)
{
    return read_ref(value, out, error);
}

bool read_chat_attachment_ref(const json& value, ChatAttachmentRef& out, DecodeError& error)
{
    return read_ref(value, out, error);
}

} // namespace korvane
