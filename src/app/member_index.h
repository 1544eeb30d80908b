#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// Where one member of the payload's top-level object lies in its text.
struct MemberSpan {
    std::string key;
    std::string_view value; // the value's text, without surrounding white space
};

// One quick pass over an argument payload's JSON text that validates it and
// finds its top-level members, so that a command can take a small argument
// out of a message that also carries a file's bytes (a 25 MB file arrives as
// about 90 MB of JSON). It is cautious: for any text it is not sure to be
// valid JSON (a byte-order mark, a duplicate key, a number array with signs
// or fractions, ...) it gives nothing, and the caller takes the full reader,
// whose error texts are the dispatcher's. Small values are checked by the
// strict reader; arrays of plain whole numbers by a fast scanner.
std::optional<std::vector<MemberSpan>> index_top_level_members(std::string_view json_text);

// The top-level members found by the text's structure alone (strings, and
// brackets matched by kind), without reading or checking any value: for a
// reader that hands a member on as text and reads the others itself.
// Nothing for a text that is no object, or names a key twice.
std::optional<std::vector<MemberSpan>> split_top_level_members(std::string_view json_text);

// Reads a value's text that is an array of plain whole numbers 0 to 255
// ("[1, 2,255]"); nothing for any other value, also for a larger number.
std::optional<std::vector<std::uint8_t>> read_plain_byte_array(std::string_view value);

} // namespace app
