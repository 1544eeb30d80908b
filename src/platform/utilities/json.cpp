/*
 * Wraps nlohmann's ordered JSON in three groups of functions. Parsing refuses duplicate keys and
 * deep nesting. Serialising reports errors instead of throwing. Typed reads give messages that
 * name the value found and the type expected. Library exceptions are caught at each entry point
 * and their tag is stripped, so callers get plain text in a std::expected.
 */
#include "platform/utilities/json.h"

#include <limits>
#include <set>
#include <stdexcept>

namespace platform {

namespace {

// Kept apart from Json::exception, so that its message passes through without tag stripping.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Deeper than any file or message of ours nests. Refused while parsing, so
// that no parsed value is deep enough for a recursive copy, dump or
// comparison of it to run out of stack.
constexpr int max_nesting = 128;

// nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
std::string without_exception_tag(std::string text)
{
    // Removes everything up to the first "] "; text without the tag is left as it is.
    if (text.starts_with("[json.exception.")) {
        std::size_t end = text.find("] ");
        if (end != std::string::npos)
            text.erase(0, end + 2);
    }
    return text;
}

} // namespace

std::expected<Json, std::string> parse_json_strict(std::string_view text)
{
    // One key set for each object still open, innermost last. Arrays add none, so each key is
    // checked against the object it belongs to, and the same key in different objects is allowed.
    std::vector<std::set<std::string>> open_objects;
    auto watch_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
        // The check fires at the start of a container, so a container that is too deep is refused
        // before any of its content is read.
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
            && depth >= max_nesting)
            throw Refused("nested deeper than " + std::to_string(max_nesting) + " levels");
        switch (event) {
        case Json::parse_event_t::object_start:
            open_objects.emplace_back();
            break;
        case Json::parse_event_t::object_end:
            open_objects.pop_back();
            break;
        case Json::parse_event_t::key:
            if (!open_objects.back().insert(parsed.get<std::string>()).second)
                throw Refused("duplicate field `" + parsed.get<std::string>() + "`");
            break;
        default:
            break;
        }
        // Returning true keeps every value in the result.
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), watch_keys);
    } catch (const Refused& error) {
        return std::unexpected(std::string(error.what()));
    } catch (const Json::exception& error) {
        return std::unexpected(without_exception_tag(error.what()));
    }
}

std::expected<std::string, std::string> to_pretty_json(const Json& value)
{
    try {
        // dump throws when a string is not valid UTF-8, and that becomes the error.
        return value.dump(2);
    } catch (const Json::exception& error) {
        return std::unexpected(without_exception_tag(error.what()));
    }
}

std::expected<std::string, std::string> to_compact_json(const Json& value)
{
    try {
        return value.dump();
    } catch (const Json::exception& error) {
        return std::unexpected(without_exception_tag(error.what()));
    }
}

std::string describe_json_value(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
        // dump gives the text quoted and escaped, for example string "ab".
        return "string " + value.dump();
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    // Any other kind, such as binary or discarded.
    default:
        return "value";
    }
}

std::string json_type_error(const Json& value, std::string_view expected)
{
    return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::expected<std::string, std::string> json_as_string(const Json& value)
{
    if (!value.is_string())
        return std::unexpected(json_type_error(value, "a string"));
    return value.get<std::string>();
}

std::expected<bool, std::string> json_as_bool(const Json& value)
{
    if (!value.is_boolean())
        return std::unexpected(json_type_error(value, "a boolean"));
    return value.get<bool>();
}

std::expected<std::uint8_t, std::string> json_as_u8(const Json& value)
{
    if (value.is_number_integer()) {
        // Unsigned values above 255 become 256, so that a value like 18446744073709551615 fails
        // the range check instead of converting to -1.
        std::int64_t number =
            value.is_number_unsigned() && value.get<std::uint64_t>() > 255 ? 256 : value.get<std::int64_t>();
        if (number >= 0 && number <= 255)
            return static_cast<std::uint8_t>(number);
        // Signed negatives land here too, for example -1.
        return std::unexpected("invalid value: integer `" + value.dump() + "`, expected u8");
    }
    return std::unexpected(json_type_error(value, "u8"));
}

std::expected<std::int64_t, std::string> json_as_i64(const Json& value)
{
    if (value.is_number_unsigned()) {
        // Unsigned values beyond INT64_MAX are refused rather than wrapped to negatives.
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected("invalid value: integer `" + value.dump() + "`, expected i64");
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    // Reached for signed values, which fit directly.
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::unexpected(json_type_error(value, "i64"));
}

std::expected<std::vector<Json>, std::string> read_record(const Json& value, std::string_view record_name,
                                                          std::initializer_list<std::string_view> fields)
{
    std::string expected_text = "struct " + std::string(record_name);
    std::vector<Json> values;
    if (value.is_object()) {
        for (std::string_view field : fields) {
            auto it = value.find(std::string(field));
            if (it == value.end())
                return std::unexpected("missing field `" + std::string(field) + "`");
            values.push_back(*it);
        }
        return values;
    }
    if (value.is_array()) {
        // With fields {a, b}, the array [1, 2, 3] gives "invalid length 3, expected struct R with
        // 2 elements".
        if (value.size() != fields.size())
            return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected " + expected_text
                                   + " with " + std::to_string(fields.size()) + " element"
                                   + (fields.size() == 1 ? "" : "s"));
        for (const Json& element : value)
            values.push_back(element);
        return values;
    }
    return std::unexpected(json_type_error(value, expected_text));
}

std::vector<Json> member_values(const Json& object, std::initializer_list<std::string_view> fields)
{
    std::vector<Json> values;
    for (std::string_view field : fields) {
        auto it = object.find(std::string(field));
        // A missing member becomes null, so the result always has one entry per field.
        values.push_back(it == object.end() ? Json(nullptr) : *it);
    }
    return values;
}

} // namespace platform
