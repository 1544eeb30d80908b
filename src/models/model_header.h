#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace models {

// A whisper.cpp model file begins with the ggml magic, 0x67676d6c stored
// little-endian ("lmgg"), and eleven 32-bit hyper-parameters; the engine's
// loader takes no other kind of file.
inline constexpr std::size_t model_header_size = 4 + 11 * 4;

// Whether a file whose first bytes are `first_bytes` (all of them up to
// model_header_size) and whose size is `file_size` can be a whisper model.
// The error says why not, for the user.
std::expected<void, std::string> check_model_header(std::string_view first_bytes, std::uint64_t file_size);

// False as soon as the first bytes received show the file is no model, so a
// transfer can stop early; true while they still could begin one.
bool may_begin_a_model(std::string_view first_bytes);

} // namespace models
