/*
 * Converts a ShortcutConfig to and from the JSON text of shortcut.json. parse_shortcut_config
 * parses strictly, takes the three member values in a fixed order through shortcut_members, reads
 * each with read_modifiers, read_code and read_additional_codes, and hands the three results to
 * record_from_fields. Key names go through code_name and code_from_name, and an unknown name
 * yields an error that lists every known name. Writing always emits all three members, with null
 * for an absent optional.
 */
#include "shortcuts/shortcut_json.h"

#include <cstdint>
#include <limits>

#include "platform/utilities/json.h"

namespace shortcuts {

namespace {

using platform::Json;

// Builds the message for an unknown key name: the name in backticks, then every name from
// code_names() in backticks, joined by ", ".
std::string unknown_key_text(std::string_view name)
{
    std::string text = "unknown variant `" + std::string(name) + "`, expected one of ";
    // The flag keeps the separator off the first name, so no leading ", " appears.
    bool first = true;
    for (std::string_view known : code_names()) {
        if (!first)
            text += ", ";
        text += "`" + std::string(known) + "`";
        first = false;
    }
    return text;
}

// Unknown names become the listing message above, not an empty or default code.
std::expected<Code, std::string> code_named(std::string_view name)
{
    if (auto code = code_from_name(name))
        return *code;
    return std::unexpected(unknown_key_text(name));
}

// A key is its name, or an object with that name as its one member and null
// as its value.
std::expected<Code, std::string> read_code(const Json& value)
{
    // A key written as a plain string is its name.
    if (value.is_string())
        return code_named(value.get_ref<const std::string&>());
    // A key written as an object must have exactly one member, whose key is the name.
    if (value.is_object() && value.size() == 1) {
        auto member = value.begin();
        auto code = code_named(member.key());
        // The name is checked before the value, so an unknown name is reported even when the value
        // is also not null.
        if (!code)
            return code;
        if (!member.value().is_null())
            return std::unexpected(platform::json_type_error(member.value(), "unit variant"));
        return code;
    }
    // Anything else reaches here, including objects with zero or several members, numbers and
    // arrays.
    return std::unexpected(platform::json_type_error(value, "enum Code"));
}

// Null means no modifiers. An unsigned number in u32 range becomes the bit set unchanged, so
// undefined bits are kept.
std::expected<std::optional<Modifiers>, std::string> read_modifiers(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_number_unsigned()) {
        std::uint64_t number = value.get<std::uint64_t>();
        // For example, 5 becomes Shift and Option, while 4294967296 is over the u32 limit and
        // falls through to the integer error below.
        if (number <= std::numeric_limits<std::uint32_t>::max())
            return Modifiers{static_cast<unsigned>(number)};
    }
    // Negative integers and unsigned numbers above the u32 limit get the "invalid value" message
    // with the number's own text. Floats, strings and other types get a type error.
    if (value.is_number_integer())
        return std::unexpected("invalid value: integer `" + value.dump() + "`, expected u32");
    return std::unexpected(platform::json_type_error(value, "u32"));
}

// Null means absent. An empty array gives an empty list, which is not the same as absent. The
// first element that fails stops the read with that element's error.
std::expected<std::optional<std::vector<Code>>, std::string> read_additional_codes(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    if (!value.is_array())
        return std::unexpected(platform::json_type_error(value, "a sequence"));
    std::vector<Code> codes;
    for (const Json& element : value) {
        auto code = read_code(element);
        if (!code)
            return std::unexpected(code.error());
        codes.push_back(*code);
    }
    return codes;
}

// The three member values in order; a missing optional member reads as null.
std::expected<std::vector<Json>, std::string> shortcut_members(const Json& value)
{
    // Values that are not objects go to read_record with the record name and field names, which
    // decides whether they can stand for the record.
    if (!value.is_object())
        return platform::read_record(value, "ShortcutConfig", {"modifiers", "code", "additional_codes"});
    // Only "code" is required; "modifiers" and "additional_codes" may be left out.
    if (!value.contains("code"))
        return std::unexpected(std::string("missing field `code`"));
    // Indices 0, 1 and 2 used below depend on this order of names.
    return platform::member_values(value, {"modifiers", "code", "additional_codes"});
}

} // namespace

std::expected<ShortcutConfig, std::string> parse_shortcut_config(std::string_view text)
{
    auto value = platform::parse_json_strict(text);
    if (!value)
        return std::unexpected(value.error());
    auto members = shortcut_members(*value);
    if (!members)
        return std::unexpected(members.error());
    const std::vector<Json>& member = *members;
    // All three fields are read before record_from_fields combines the results into the config or
    // an error.
    return platform::record_from_fields<ShortcutConfig>(read_modifiers(member[0]), read_code(member[1]),
                                                        read_additional_codes(member[2]));
}

std::expected<std::string, std::string> shortcut_config_to_json(const ShortcutConfig& config)
{
    platform::Json document = platform::Json::object();
    document["modifiers"] = config.modifiers ? platform::Json(config.modifiers->bits) : nullptr;
    document["code"] = std::string(code_name(config.code));
    auto name = [](Code code) { return std::string(code_name(code)); };
    // An absent list is written as null; a present one, even empty, is written as an array of
    // names.
    document["additional_codes"] =
        config.additional_codes ? platform::json_array(*config.additional_codes, name) : platform::Json(nullptr);
    return platform::to_pretty_json(document);
}

} // namespace shortcuts
