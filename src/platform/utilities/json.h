#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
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

// A record given either as an object (each named field exactly once, other
// keys skipped) or as an array of its values in field order. Returns the
// values in field order.
std::expected<std::vector<Json>, std::string> read_record(const Json& value,
                                                          std::string_view record_name,
                                                          std::initializer_list<std::string_view> fields);

} // namespace platform
