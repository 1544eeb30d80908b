#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

// Objects keep their members in insertion order, so that files and answers
// list them in the order the code writes them.
using Json = nlohmann::ordered_json;

// Parses one JSON value. Refused, with a description: malformed text, a key
// given twice in an object, anything but white space after the value,
// containers nested more than 128 levels deep.
std::expected<Json, std::string> parse_json_strict(std::string_view text);

// The pretty layout of every file we write: two spaces per level, no final newline.
std::expected<std::string, std::string> to_pretty_json(const Json& value);
// Compact form, as answers to the front end travel.
std::expected<std::string, std::string> to_compact_json(const Json& value);

// Typed reads with the reader's own descriptions, e.g.
// "invalid type: null, expected a string".
std::string describe_json_value(const Json& value);
std::expected<std::string, std::string> json_as_string(const Json& value);
std::expected<bool, std::string> json_as_bool(const Json& value);
std::expected<std::uint8_t, std::string> json_as_u8(const Json& value);
std::expected<std::int64_t, std::string> json_as_i64(const Json& value);
// "invalid type: <the value described>, expected <expected>".
std::string json_type_error(const Json& value, std::string_view expected);

// A record given either as an object (each named field exactly once, other
// keys skipped) or as an array of its values in field order. Returns the
// values in field order.
std::expected<std::vector<Json>, std::string> read_record(const Json& value, std::string_view record_name,
                                                          std::initializer_list<std::string_view> fields);

// The named members of an object in field order; a missing member reads as null.
std::vector<Json> member_values(const Json& object, std::initializer_list<std::string_view> fields);

// A record built from the reads of its fields, given in member order. The
// first read that failed gives the error, so that the first wrong field in
// record order is the one reported.
template <class Record, class... Values>
std::expected<Record, std::string> record_from_fields(std::expected<Values, std::string>... fields)
{
    const std::string* error = nullptr;
    auto note = [&error](const auto& field) {
        if (!error && !field)
            error = &field.error();
    };
    (note(fields), ...);
    if (error)
        return std::unexpected(*error);
    return Record{std::move(*fields)...};
}

// The value, or null when there is none.
template <class T>
Json json_or_null(const std::optional<T>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

// An array of each item's JSON, in order.
template <class Item, class Convert>
Json json_array(const std::vector<Item>& items, Convert convert)
{
    Json array = Json::array();
    for (const Item& item : items)
        array.push_back(convert(item));
    return array;
}

} // namespace platform
