#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct ByteArrayRead {
    enum class Outcome { Found, Missing, Invalid };
    Outcome outcome = Outcome::Missing;
    std::vector<std::uint8_t> bytes;
    std::string error;
};

// Reads the member `key` of the top-level JSON object in `json_text` as an
// array of whole numbers 0 to 255, streaming over the text: a 25 MB file
// arrives as about 90 MB of JSON, far too much for a tree of values.
// Missing: the text is not an object or has no such member.
ByteArrayRead read_byte_array_member(std::string_view json_text, std::string_view key);

} // namespace app
