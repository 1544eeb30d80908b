#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

bool is_valid_utf8(std::string_view bytes);
// Decodes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// A path as text, invalid UTF-8 replaced by U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

// `text` without Unicode white space at either end; bytes that are not valid
// UTF-8 are not white space.
std::string_view trim_unicode_whitespace(std::string_view text);

// `text` in double quotes, with quotes, backslashes and control characters
// escaped, the way diagnostics show names and paths.
std::string debug_quoted(std::string_view text);

} // namespace platform
